// Where the programs find the demo's content. Every file the demo reads is a fixed path
// relative to the working directory ("data/..."), so each program's entry makes the folder
// that holds data/ the working directory, once, before anything is read:
//  - the folder the program was started in, when it holds data/ (a checkout of the repository,
//    or a copy of the data the viewer keeps);
//  - otherwise the installed content beside the program: PREFIX/share/orlunde for a program in
//    PREFIX/bin, both in the installed package and in the unpacked archive;
//  - otherwise the working directory stays, and each missing file is reported as it is read.
#pragma once

#include <filesystem>

// The folder to work in, for a program in `programFolder` started in `startedIn`.
std::filesystem::path findContentRoot(const std::filesystem::path& startedIn,
                                      const std::filesystem::path& programFolder);

// Makes the content root the working directory. Returns the folder the program was started
// in: relative paths the viewer gives on the command line are read against it.
std::filesystem::path enterContentRoot();
