// Option flags and the debug log.
#include "runstate/run_options.h"

#include <cstdarg>
#include <cstring>

int ShowSort;
int MakeFilesBbs;
int KeepAll;
int MakeIndex;
int MakeDescriptIon;
int DebugLog;

FILE *DebugLogStream;

static const int OPTION_LETTERS_READ = 10;

void DebugLine(const char *format, ...)
{
    if (!DebugLog || DebugLogStream == NULL)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(DebugLogStream, format, args);
    va_end(args);
}

void ParseOptions(const char *options)
{
    // The zero-filled array keeps the letters terminated even when all ten places are used. With
    // NULL it stays empty, and all six flags become 0.
    char letters[OPTION_LETTERS_READ + 1] = "";
    if (options != NULL) {
        // Characters after the tenth are not looked at, so an 'L' in place eleven leaves the log
        // off. Order, repeats and unknown letters make no difference.
        for (int i = 0; i < OPTION_LETTERS_READ && options[i] != '\0'; i++) {
            char c = options[i];
            letters[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
        }
    }
    ShowSort = strchr(letters, 'S') != NULL;
    MakeFilesBbs = strchr(letters, 'F') != NULL;
    KeepAll = strchr(letters, 'T') != NULL;
    MakeIndex = strchr(letters, 'I') != NULL;
    MakeDescriptIon = strchr(letters, 'D') != NULL;
    DebugLog = strchr(letters, 'L') != NULL;
}
