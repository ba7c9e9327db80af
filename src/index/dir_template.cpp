// Directory header template: loading and writing.
#include "index/dir_template.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "index/index_frame.h"
#include "platform/files.h"
#include "runstate/configuration.h"
#include "runstate/errors.h"

// Empty until loaded: no lines, and neither placeholder line.
DirTemplateData DirTemplate = {{}, 0, NO_TEMPLATE_LINE, NO_TEMPLATE_LINE, {}, {}, {}};

static const char LABEL_PLACEHOLDER[] = "$label40$";
static const char DIR_PLACEHOLDER[] = "$dir70$";
static const char NO_TEMPLATE_NOTE[] = "Geen KORVANT.DTP file.\n";
enum { LABEL_FIELD_WIDTH = 40, DIR_FIELD_WIDTH = 70 };

// Splits line i at its first "$": the field covers `width` characters from
// there (or the rest of the line, its line end included), the text after it
// runs up to the line end.
static void SplitTemplateLine(int i, TemplateLineKind kind, int width)
{
    const char *line = DirTemplate.lines[i];
    int length = (int)strlen(line);
    int start = (int)(strchr(line, '$') - line);
    int after = start + width < length ? start + width : length;
    DirTemplate.kind[i] = kind;
    DirTemplate.fieldStart[i] = (int16_t)start;
    DirTemplate.afterStart[i] = (int16_t)after;
}

void LoadDirTemplate(const char *fileName)
{
    DirTemplate.lineCount = 0;
    DirTemplate.labelLine = NO_TEMPLATE_LINE;
    DirTemplate.dirLine = NO_TEMPLATE_LINE;
    FILE *file = DosOpen(fileName, "r");
    if (file == NULL) {
        ReportUnopenedIndexText(fileName, errno);
        if (DebugLogStream != NULL)
            fputs(NO_TEMPLATE_NOTE, DebugLogStream);
        return;
    }
    while (DirTemplate.lineCount < TEMPLATE_LINES) {
        int i = DirTemplate.lineCount;
        if (fgets(DirTemplate.lines[i], TEMPLATE_LINE_SIZE, file) == NULL)
            break;
        if (strstr(DirTemplate.lines[i], LABEL_PLACEHOLDER) != NULL) {
            SplitTemplateLine(i, DESCRIPTION_LINE, LABEL_FIELD_WIDTH);
            DirTemplate.labelLine = (int16_t)i;
        } else if (strstr(DirTemplate.lines[i], DIR_PLACEHOLDER) != NULL) {
            SplitTemplateLine(i, DIRECTORY_LINE, DIR_FIELD_WIDTH);
            DirTemplate.dirLine = (int16_t)i;
        } else {
            DirTemplate.kind[i] = PLAIN_LINE;
        }
        DirTemplate.lineCount++;
    }
    if (DosClose(file) != 0)
        ReportClose();
}

// Template text goes out as it stands: a "%" in it is just a character.
static void WriteText(const char *text, size_t length)
{
    fwrite(text, 1, length, IndexStream);
}

static void WriteSplitLine(int i, const char *fieldText)
{
    const char *line = DirTemplate.lines[i];
    WriteText(line, (size_t)DirTemplate.fieldStart[i]);
    fputs(fieldText, IndexStream);
    const char *after = line + DirTemplate.afterStart[i];
    WriteText(after, strcspn(after, "\n"));
    fputs("\n", IndexStream);
}

void WriteDirHeader(const char *description, const char *drive, const char *directory)
{
    char field[TEMPLATE_LINE_SIZE * 2];
    fputs("\n\n", IndexStream);
    for (int i = 0; i < DirTemplate.lineCount; i++) {
        const char *line = DirTemplate.lines[i];
        if (i == DirTemplate.labelLine) {
            snprintf(field, sizeof field, "%-40s", description);
            WriteSplitLine(i, field);
        } else if (i == DirTemplate.dirLine) {
            snprintf(field, sizeof field, "%-2s%-68s", drive, directory);
            WriteSplitLine(i, field);
        } else if (DirTemplate.kind[i] == DESCRIPTION_LINE) {
            // An earlier line with the same placeholder keeps its place blank.
            snprintf(field, sizeof field, "%40s", "");
            WriteSplitLine(i, field);
        } else if (DirTemplate.kind[i] == DIRECTORY_LINE) {
            snprintf(field, sizeof field, "%70s", "");
            WriteSplitLine(i, field);
        } else {
            WriteText(line, strlen(line));
        }
    }
    fputs("\n", IndexStream);
}
