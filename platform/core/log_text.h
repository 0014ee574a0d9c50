#pragma once
// Text the program does not own (manifest fields, server replies, camera and port names, device
// replies) as it goes into a log line: it can neither start a line of its own nor make the file
// binary, and a long value is cut with its length said.

#include <QByteArray>
#include <QString>

inline constexpr int kLogTextMaxChars = 256;

// "\" as "\\", line feed, carriage return and tab as "\n", "\r", "\t", other control characters
// as "\xNN" (up to U+00FF) or "\uNNNN" (U+2028, U+2029 and other line or paragraph separators
// likewise); past maxChars characters of text the rest is dropped and "… (N chars)" added,
// N being the text's full length.
QString logSafe(const QString &text, int maxChars = kLogTextMaxChars);
// Bytes as UTF-8, invalid sequences as U+FFFD, then as above.
QString logSafe(const QByteArray &bytes, int maxChars = kLogTextMaxChars);
