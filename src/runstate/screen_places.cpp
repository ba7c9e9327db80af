// Positioned writes and the two fixed text places of the panel.
#include "runstate/screen_places.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/text_format.h"

enum { PARK_COLUMN = 1, PARK_ROW = 25 };

void ParkCursor()
{
    ConsoleGoto(PARK_COLUMN, PARK_ROW);
}

void PanelWrite(int column, int row, const char *text)
{
    ConsoleGoto(column, row);
    ConsoleWrite(text);
    ParkCursor();
}

void PanelWriteValue(int column, int row, const char *format, long value)
{
    // `format` must take exactly one long, and its result has to fit these 32 bytes with the
    // terminator.
    char text[32];
    TextPrintf(text, sizeof text, format, value);
    PanelWrite(column, row, text);
}

void ShowStatus(const char *text)
{
    PanelWrite(STATUS_COLUMN, STATUS_ROW, text);
}

void ShowMessage(int line, const char *text)
{
    PanelWrite(MESSAGE_COLUMN, MESSAGE_ROW + line - 1, text);
}
