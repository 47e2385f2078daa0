// Field access for "|"-separated command texts and the key filter of the name and password
// boxes. Stateless; any thread.
#pragma once

#include <QString>

namespace ravizo::client {

// Field n (1-based) of `text` split at `separator`, compared exactly; "" when the text has
// fewer fields or n is below 1. Field 2 of "a|b|c" is "b", field 2 of "a||c" is "".
QString getField(const QString& text, int n, char separator = '|');

// `code` when it is a digit, an ASCII letter or one of the control codes 3, 8, 9, 13, 22, 24
// (copy, backspace, tab, Enter, paste, cut); 0 for anything else, which drops the key.
int keyFilter(int code);

}  // namespace ravizo::client
