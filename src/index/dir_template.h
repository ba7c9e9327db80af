// The operator's directory header template KORVANT.DTP: up to ten lines, one
// of which may take the description ("$label40$", a 40-character field) and
// one the drive and directory ("$dir70$", a 70-character field).
#pragma once
#include <cstdint>

enum { TEMPLATE_LINES = 10, TEMPLATE_LINE_SIZE = 256, NO_TEMPLATE_LINE = 10 };

enum TemplateLineKind { PLAIN_LINE, DESCRIPTION_LINE, DIRECTORY_LINE };

struct DirTemplateData {
    char lines[TEMPLATE_LINES][TEMPLATE_LINE_SIZE];
    int16_t lineCount;
    int16_t labelLine;
    int16_t dirLine;
    // The split of each placeholder line: the text before the field is
    // lines[i] up to fieldStart, the text after it starts at afterStart.
    TemplateLineKind kind[TEMPLATE_LINES];
    int16_t fieldStart[TEMPLATE_LINES];
    int16_t afterStart[TEMPLATE_LINES];
};
extern DirTemplateData DirTemplate;

// Loads the template; a file that cannot be opened leaves it empty and says
// so in the debug log whatever L says; one that cannot be closed ends the
// run with status 2.
void LoadDirTemplate(const char *fileName);

// One section header into the index.
void WriteDirHeader(const char *description, const char *drive, const char *directory);
