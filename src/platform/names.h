// Names and host paths as the layer compares and cuts them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Names compared as FAT does: ASCII letters without regard to case, other
// bytes as they are; the sign of the first difference, 0 for equal names.
int CompareNamesIgnoringCase(const char *a, const char *b);
// The same over the first `n` bytes at most: 0 where they agree.
int CompareNamesIgnoringCaseN(const char *a, const char *b, size_t n);

// The directory that holds `hostPath` ("." or "/" where it has no other).
void ParentDirectory(const char *hostPath, char *parent, size_t cap);

// A DOS path takes either separator.
static inline bool IsDosSeparator(char c)
{
    return c == '\\' || c == '/';
}

// snprintf(out, cap, "%s", text) without the formatting, for the paths that
// every lookup copies: what fits and a NUL; the length of the whole text.
static inline size_t CopyText(char *out, size_t cap, const char *text)
{
    size_t length = strlen(text);
    if (cap > 0) {
        size_t n = length < cap - 1 ? length : cap - 1;
        memcpy(out, text, n);
        out[n] = '\0';
    }
    return length;
}

// The key of a host path in the layer's caches and tables, eight bytes a
// step: every lookup of the check hashes its directory.
static inline uint64_t HashBytes(const char *text, size_t length)
{
    const uint64_t MIX = 0x9E3779B97F4A7C15ULL;
    uint64_t h = length * MIX;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, sizeof word);
        h = (h ^ word) * MIX;
        h ^= h >> 29;
    }
    if (i < length) {
        uint64_t word = 0;
        memcpy(&word, text + i, length - i);
        h = (h ^ word) * MIX;
        h ^= h >> 29;
    }
    return h ^ (h >> 32);
}
