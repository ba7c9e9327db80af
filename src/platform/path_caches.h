// The layer's caches of the disk: drive roots, name indexes, resolved
// directories, held lookups and the write area.
#pragma once

// Forgets the cached drive roots and directory listings (tests that change
// the tree or the board behind the layer's back call it).
void DosPathForget();
