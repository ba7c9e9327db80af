// The local date of a label's stamp as the lists and the index show it.
#pragma once

// Converted once per step of the writing pass, shared by the lists' lines
// and the index entry.
struct LocalDate {
    int day;
    int month;  // 1 to 12
    int year;   // years since 1900
};

// The two digits that a list or the index shows for a year counted from
// 1900: 97 for 1997, 00 for 2000, 69 for 1969.
int ShownYear(int years1900);
