#pragma once

namespace glimmerdeck::DiskFullReport {

// Whether a store's write has failed for want of disk space since the report was last taken. The
// stores note it where a write fails (ENOSPC or EDQUOT from the file system, SQLITE_FULL from SQLite);
// the processing state machine takes it after each run, so that a run that could store nothing on a
// full disk is told from one that failed for other reasons. Any thread.
void noteFull();
// Notes a full disk when `errorNumber` is one of the file system's "no room" errors.
void noteIfFull(int errorNumber);
// Whether a write failed so since the last take, and starts over.
bool take();

} // namespace glimmerdeck::DiskFullReport
