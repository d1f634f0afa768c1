// The full-text tokenizer of the writer's connection: SQLite's "unicode61",
// with the characters it has already seen looked up instead of read again.
//
// Splitting the texts into tokens is a quarter of a batch commit's work, and
// "unicode61" reads every character above 0x7F through several searches of
// its Unicode tables. Registered under the same name on one connection, this
// tokenizer gives exactly the tokens of SQLite's own (bytes, offsets, flags
// and result, with whatever arguments the table names): it asks SQLite's
// tokenizer once what it makes of each ASCII character and of each other
// character as it first meets it (a token character and its folded form, a
// mark that only continues a token, or a separator), and splits the texts
// with those answers. A word with a character it cannot learn that way (a
// byte run longer than four) goes to SQLite's tokenizer whole. Readers keep
// SQLite's tokenizer; the index they read is the same.
#pragma once

struct sqlite3;

namespace tolm::index {

// Registers the tokenizer on `db`, before any of its full-text tables is
// used. False when the connection has no full-text module (nothing changes).
bool use_quick_tokenizer(sqlite3* db);

}  // namespace tolm::index
