#pragma once
// The saved log: its offered name and its text in a file.
#include <ctime>
#include <string>

// e.g. "kq-flash-log-2024-03-05-142233.txt" for that local time.
std::string LogFileName(const std::tm& when);

// The pane's text with each "\r\n" as a line feed, as a Linux text file and
// the Linux clipboard have it; Windows keeps the pane's own CR LF.
std::string WithLineFeeds(const std::string& text);
