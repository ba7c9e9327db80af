// INDEX.TXT around its body: the previous-run marker KORVANT.DAT, the
// rotation to INDEX.OLD, the header box, the operator's top and bottom texts
// and the END line.
#pragma once
#include <cstdint>
#include <cstdio>

enum { INDEX_TITLE_LENGTH = 79 };

// DOS packed time and date of the previous indexing run.
struct DosStamp {
    uint16_t time;
    uint16_t date;
};
extern DosStamp PreviousRun;

// The report, open from PrepareIndex to FinishIndex.
extern FILE *IndexStream;

// The header's title, each word twice the code of its character.
extern const uint16_t TitleWords[INDEX_TITLE_LENGTH];

// Code page 437 box bytes of the report.
enum : unsigned char {
    BOX_TOP_LEFT = 0xD5,
    BOX_DOUBLE = 0xCD,
    BOX_TOP_RIGHT = 0xB8,
    BOX_BAR = 0xB3,
    BOX_BOTTOM_LEFT = 0xC0,
    BOX_SINGLE = 0xC4,
    BOX_BOTTOM_RIGHT = 0xD9,
    BOX_DOUBLE_BOTTOM_LEFT = 0xD4,
    BOX_DOUBLE_BOTTOM_RIGHT = 0xBE
};

// One 79-character edge of a box: a corner, 77 times `fill`, a corner.
void WriteIndexEdge(unsigned char left, unsigned char fill, unsigned char right);

// Fields of PreviousRun: years since 1900 (compared in full; lines show
// ShownYear of it), month (0 when no stamp was read), day, hour, minute,
// second.
int PreviousRunYear();
int PreviousRunMonth();
int PreviousRunDay();
int PreviousRunHour();
int PreviousRunMinute();
int PreviousRunSecond();

// Marker, rotation, new INDEX.TXT with its header, KORVANT.TOP and the
// template. Every failure ends the run.
void PrepareIndex();

// The box, the creation and the previous-run lines.
void WriteIndexHeader();

// Copies at most 100 lines (of at most 255 characters each) of a text file
// into the report; nothing when it cannot be opened; ends the run with
// status 2 when it cannot be closed.
void CopyIntoIndex(const char *fileName);

// The END line, KORVANT.BOT and the close.
void FinishIndex();
