// Shared by the confinement tests: a folder outside the board that a run
// must leave as it was, what a run left, and the list board with the lists a
// normal run makes on it.
#pragma once
#include <sys/types.h>

#include <initializer_list>
#include <string>

#include "board_fixture.h"

// ---- The outside folder --------------------------------------------------------

// A folder in /tmp beside the board, of files that belong to someone else. Its
// name is one component of nine characters, so that a label can name it
// within the fourteen characters a component of a label keeps.
class OutsideFolder {
public:
    OutsideFolder();   // makes the folder and its files; path stays "" when it cannot
    ~OutsideFolder();  // removes it, read-only files and all

    std::string At(const std::string &relative) const;
    // A file of the folder with these bytes and this mode.
    void Put(const std::string &relative, const std::string &bytes, mode_t mode) const;

    std::string path;  // "/tmp/kvoXXXXXX"
    std::string name;  // "kvoXXXXXX"
};

// ---- What a run left ---------------------------------------------------------

// The type bits (S_IFMT) of the entry itself, a link not followed; 0 when
// there is none.
mode_t TypeOf(const std::string &hostPath);

// In UTC. A run that hangs is ended by the alarm and shows status -1.
void InUtcWithWatchdog();

// The message of a run that goes on without FILES.BBS.
extern const std::string NOTICE;
// The status row of a run that wrote its index to the end.
extern const std::string FINAL_STATUS;

// ---- The list board ----------------------------------------------------------
//
// Two directory descriptions, then C:\FILES\README.TXT (the first switch, into
// C:\FILES, comes at the boundary from the last description to it),
// C:\FILES\GAMES\CHESS.ZIP (switch into GAMES) and C:\UPLOADS\NEW.ZIP
// (switch into UPLOADS, the last directory).

// C:\FILES\GAMES's line of DESCRIPT.ION.
extern const std::string GAMES_D;

// Makes the list board: KORVANT.CFG, the three files and the labels.
void LayOutListBoard(Board &board);

// FILES.BBS and DESCRIPT.ION of a directory under drive_c.
std::string F(const Board &board, const std::string &dir);
std::string D(const Board &board, const std::string &dir);

// The lists a normal run leaves in each directory but those in `except`.
void ExpectNormalFilesBbs(const Board &board, std::initializer_list<const char *> except = {});
void ExpectNormalDescriptIon(const Board &board, std::initializer_list<const char *> except = {});

// A run that went to its end with FILES.BBS on all the way.
void ExpectCompletedWithFilesBbsOn(const RunResult &run);
