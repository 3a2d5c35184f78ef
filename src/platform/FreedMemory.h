#pragma once

// Keeps memory the program frees for its next use instead of handing it back to the system at
// once. Many statements of the database engine build a temporary table of some hundred kilobytes
// and free it at their end; handed back each time, the memory costs two system calls and a
// flush of the processor's address caches on every core, every time (most of a quiet pass's
// cost). Kept, the program's memory stays within some megabytes of its peak. Called once, first
// thing in main().
void KeepFreedMemory();
