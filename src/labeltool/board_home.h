// The board of the current directory, found as a run finds it: KORVANT.CFG
// there gives BasePath in its second entry, and the label file is BasePath
// followed by YAPPLBL.SYS. The tool changes a board's labels only while it
// holds the board's lock, so that it never writes under a running korvant.
#pragma once

#include "runstate/configuration.h"

enum { BOARD_PATH_SIZE = FILE_NAME_SIZE };

// BasePath, the label file and the directory that holds it ("." for none).
extern char BoardBasePath[BASE_PATH_CAPACITY + 1];
extern char BoardLabelFile[BOARD_PATH_SIZE];
extern char BoardLabelDirectory[BOARD_PATH_SIZE];

// The roots of the file area, entries 3 and 4, as a run takes them.
extern char BoardDrive1[DRIVE_CAPACITY + 1];
extern char BoardDir1[ROOT_CAPACITY + 1];
extern char BoardDrive2[DRIVE_CAPACITY + 1];
extern char BoardDir2[ROOT_CAPACITY + 1];

// Reads KORVANT.CFG as a run reads it. False after a message when the file
// cannot be read, has no second entry, or gives a BasePath longer than a
// run takes.
bool FindBoard();

// The same, and false after a message, as a run stops, when the file has
// fewer than its four entries.
bool FindBoardRoots();

// Locks the board home (the current directory) and BoardLabelDirectory.
// False after a message; when another process holds either lock the message
// says that another run of korvant holds this board.
bool LockBoard();

// For a label file written by its name (build): when `name` is the label
// file of the board of the current directory, or will be once it is made,
// the board is locked as LockBoard locks it; any other file named
// YAPPLBL.SYS (a board's label file seen from outside its home) has its
// directory locked, as a run locks its base directory. True when neither,
// or when the lock is held; false after LockBoard's message.
bool LockBoardIfItsLabelFile(const char *name);
