// An independent MCP client drives the bridge program: it starts the bridge through the SDK's stdio
// transport, initializes, lists the tools and calls "screenshots_count" with its breakdown, whose
// structured content the SDK checks against the tool's output schema. Any SDK error fails the run
// (exit status 1).
//
// Usage: node acceptance.mjs <folder holding node_modules of the pinned SDK> <bridge program>
// The SDK is resolved from that folder with createRequire, since ES modules ignore NODE_PATH.
import { createRequire } from 'node:module';
import path from 'node:path';

const [sdkFolder, bridgeProgram] = process.argv.slice(2);
const require = createRequire(path.join(sdkFolder, 'package.json'));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

function fail(message) {
  console.error(`acceptance: ${message}`);
  process.exit(1);
}

const transport = new StdioClientTransport({ command: bridgeProgram, args: [], env: process.env, stderr: 'inherit' });
const client = new Client({ name: 'bridge-acceptance', version: '1.0.0' });
try {
  await client.connect(transport);
  const { tools } = await client.listTools();
  if (tools.length !== 12) fail(`expected 12 tools, got ${tools.length}: ${tools.map((tool) => tool.name).join(', ')}`);
  const counted = await client.callTool({ name: 'screenshots_count', arguments: { breakdown: true } });
  if (counted.isError) fail(`screenshots_count failed: ${JSON.stringify(counted.content)}`);
  if (counted.structuredContent === undefined) fail('screenshots_count gave no structured content');
  console.log(JSON.stringify({ tools: tools.length, screenshotsCount: counted.structuredContent }));
  await client.close();
} catch (error) {
  fail(error?.stack ?? String(error));
}
