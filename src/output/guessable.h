// WEAK=YES: the examined accounts whose password could be guessed, listed in the report after the
// last entry (before the groups), one line each, without the password and without which field it
// was taken from. A guessable password is no match and restricts nobody.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/guessable_passwords.h"
#include "state/records.h"

namespace tessivar {

struct RunState;
struct RunResources;

/// How a password can be guessed, in the order the rules are tried.
enum class PasswordGuess {
  kNone,
  kBlank,        ///< nothing but spaces
  kFromAccount,  ///< from what the account shows: its handle, real name or phones, or a run
  kCommon,       ///< in the shipped list of common passwords or in TESSIVAR.PWD
};

/// The name of the list shipped with the program, beside it or in share/tessivar.
inline constexpr std::string_view kPasswordListName = "common-passwords.txt";

/// Adds the passwords of a list file's bytes to `common` (not sorted): one a line, CR LF or LF,
/// a line that begins with ';' a comment, a UTF-8 byte-order mark at the start skipped, trailing
/// spaces removed, empty lines and words of more than 8 bytes left out; each in capitals.
void AddPasswordList(std::vector<uint64_t>& common, std::string_view bytes);

/// WEAK=YES, at the start of the run: reads the shipped list (found by the program's own
/// location; when it is missing, standard error says so and the run goes on without it) and
/// the sysop's TESSIVAR.PWD, found as TESSIVAR.CFG is, when there is one.
void LoadPasswordLists(RunState& state, RunResources& resources, std::string_view program_path);

/// How the password of `user` can be guessed (trailing spaces removed, compared in capitals):
/// blank; from what the account shows, when it equals the handle or its skeleton is the
/// handle's, is a word of the real name or the real name without spaces, holds the handle or is
/// held by it (both of four bytes or more), is the digits of a phone or their last four to eight,
/// or is one byte repeated or a run up or down; or common, when `common` (sorted) holds it.
PasswordGuess GuessPassword(const UserRec& user, const std::vector<uint64_t>& common);

/// WEAK=YES: notes the examined user's line when his password can be guessed.
void NoteGuessablePassword(RunState& state);

/// The report's lines for the guessable passwords, without line ends: "Guessable passwords: N
/// accounts" ("1 account" for one), the accounts' lines and the rule line; none when no password
/// can be guessed.
std::vector<std::string> GuessableLines(const GuessablePasswordsRec& guessable);

}  // namespace tessivar
