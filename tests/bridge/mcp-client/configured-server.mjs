// Starts a server entry as an assistant client's configuration states it (command, arguments and
// environment) through the SDK's stdio transport, initializes and lists the tools. Prints one line:
// the server's name and the tools' names. Any SDK error fails the run (exit status 1).
//
// Usage: node configured-server.mjs <folder holding node_modules of the pinned SDK> <client name> <entry as JSON>
// The entry's environment goes over this process's own, as a client's does; the caller's environment
// carries the password database of the home the server runs in.
import { createRequire } from 'node:module';
import path from 'node:path';

const [sdkFolder, clientName, entryJson] = process.argv.slice(2);
const require = createRequire(path.join(sdkFolder, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const entry = JSON.parse(entryJson);
const transport = new StdioClientTransport({
  command: entry.command,
  args: entry.args ?? [],
  env: { ...process.env, ...(entry.env ?? {}) },
  stderr: 'inherit',
});
const client = new Client({ name: clientName, version: '1.0.0' });
try {
  await client.connect(transport);
  const { tools } = await client.listTools();
  console.log(JSON.stringify({ server: client.getServerVersion()?.name, tools: tools.map((tool) => tool.name) }));
  await client.close();
} catch (error) {
  console.error(`configured-server: ${error?.stack ?? String(error)}`);
  process.exit(1);
}
