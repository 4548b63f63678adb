// The first start of an installed utility: the user's utility folder does not
// exist yet, so it is made and given the image files the installation ships
// (Rq16boot.bin, Rq16load.bin, Rq26load.bin), without which Connect and Read
// cannot work. A folder that exists is never touched.
#pragma once

#include <string>

// The folder, relative to the program's own folder, where an installation
// keeps the sample images and update files.
inline constexpr char kInstalledSamplesFolder[] = "../share/rqflash/samples";

// The folder of the sample update files for the program in `programFolder`:
// the installed samples, else those a build makes beside the build's program
// folders; empty when neither exists.
std::string SamplesFolder(const std::string& programFolder);

// Makes `utilityFolder` and copies the three image files into it from the
// installed samples beside `programFolder`, when `utilityFolder` does not
// exist and the samples do. Returns an empty text, or what failed (the
// program goes on either way: Connect then reports the missing image).
std::string FillUtilityFolderOnFirstStart(const std::string& utilityFolder, const std::string& programFolder);
