// Directories whose file labels the check pass dropped, and whether any
// file label of theirs is left: a directory left with none must not keep
// offering its gone files in its old lists.
#pragma once
#include <cstddef>

// The directory of a dropped file label (`underRoot`: its path lies under
// a root). Called by the check pass.
void NoteGoneDirectory(const char *path, bool underRoot);

// A file label that the writing pass walks: its directory still holds one.
// Costs nothing while no directory was noted.
void NoteLabelledDirectory(const char *path);

// The directories noted gone and never labelled since, that lie under a
// root, one by one: `visit` gets each directory's path (no final
// backslash).
void VisitEmptiedDirectories(void (*visit)(const char *directory));

// Forgets every directory (tests that run more than one pass).
void ForgetGoneDirectories();
