// Names and host paths as the layer compares and cuts them.
#include "platform/names.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Compares names byte by byte with ASCII letters folded to upper case, whatever the locale, and
// cuts host paths at their last slash.
int CompareNamesIgnoringCaseN(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        if (ca >= 'a' && ca <= 'z')
            ca = (unsigned char)(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = (unsigned char)(cb - 'a' + 'A');
        // Two NULs together end the comparison with 0, so the SIZE_MAX bound below never reads
        // past a terminator.
        if (ca != cb || ca == 0)
            return (int)ca - (int)cb;
    }
    return 0;
}

int CompareNamesIgnoringCase(const char *a, const char *b)
{
    return CompareNamesIgnoringCaseN(a, b, SIZE_MAX);
}

void ParentDirectory(const char *hostPath, char *parent, size_t cap)
{
    const char *slash = strrchr(hostPath, '/');
    // "a/b" gives "a"; "/b" has its own case, as cutting before its slash would leave nothing.
    if (slash == nullptr)
        snprintf(parent, cap, ".");
    else if (slash == hostPath)
        snprintf(parent, cap, "/");
    else
        snprintf(parent, cap, "%.*s", (int)(slash - hostPath), hostPath);
}
