// The board's lock: one run (or one label tool) at a time per board home and
// per base directory. An exclusive flock on the directory itself, held until
// the process ends; the kernel drops it when the process dies, so there is no
// lock file to go stale.
#pragma once

// Locks the directory `dosDir` (a DOS path of a directory; "" or "." for the
// current directory) without waiting. 0 when this process holds the lock
// afterwards (also when it already did); -1 when another process holds it
// (errno EWOULDBLOCK) or the directory cannot be opened (errno of the open).
int DosLockDirectory(const char *dosDir);
