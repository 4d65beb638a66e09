// TESSIVAR.CSV (CSV=YES): the report's Dupe lines as rows for a spreadsheet, beside the report in
// the data directory. RFC 4180: UTF-8 without a byte-order mark, rows ended by CR LF, a field in
// double quotes (its quotes doubled) when it holds a comma, a quote, CR or LF. Passwords are never
// written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/records.h"

namespace tessivar {

struct RunResources;
struct RunState;

/// The CSV's DOS path: the data directory, trailing blanks removed, then "\TESSIVAR.CSV".
std::string CsvPath(const RunState& state);

/// Makes TESSIVAR.CSV afresh (emptying an old one) with its first row, through the targets'
/// safety of the report: never a host file, the report or the restrict list.
void CreateCsv(RunState& state, RunResources& resources);

/// Appends a text field of a row, from the bytes the report writes (CP437), to `out`: bytes
/// 32-126 as they are, 128-255 as their Unicode characters in UTF-8, 0-31 and 127 as '?', so that
/// no field holds a line break; then a leading "'" when its first byte that is not a space is
/// '=', '+', '-' or '@', so that a spreadsheet (which drops leading blanks) takes it as text and
/// never as a formula; then quoted when it holds a comma or a quote.
void AppendCsvTextField(std::string& out, std::string_view cp437);

/// Appends an account's three columns of a row and the comma after them: its number, handle and
/// real name. A row is the examined user's, the match's, then the marks and the restricted column.
void AppendCsvAccount(std::string& out, int32_t number, const UserRec& account);
/// Appends the columns of a row between its marks and the match's phones: the restricted column,
/// with INACTIVE=YES the closed column ("yes" for a closed account), then the examined user's
/// phone columns (`user_phones`).
void AppendCsvMiddle(std::string& out, bool restricted, bool closed_column, bool closed,
                     std::string_view user_phones);

/// Appends the two phone columns of one account, each after a comma, as the text fields are made;
/// empty when phones are not compared (`phones`). The examined user's two and the match's two are
/// a row's last four columns, so that the columns before them keep their places.
void AppendCsvPhonesOf(std::string& out, const UserRec& account, bool phones);

/// Appends match `number`'s text in a row, whose record is `match`: its three columns and the
/// comma after them (AppendCsvAccount), then its two phone columns (AppendCsvPhonesOf) with the
/// row's CR LF. Returns the length of the first part.
size_t AppendCsvMatchText(std::string& out, int32_t number, const UserRec& match, bool phones);

/// Appends one whole row, its CR LF included: the examined user's columns (`user`), the match's
/// account (the first part of its text), the marks, then `middle` (the restricted column, the
/// closed column where there is one, and the examined user's phone columns), then the match's
/// phone columns and the line end (the second part of its text).
void AppendCsvRow(std::string& rows, std::string_view user, std::string_view account,
                  std::string_view marks, std::string_view middle, std::string_view phones_and_end);

}  // namespace tessivar
