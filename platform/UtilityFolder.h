// The update utility's folder: its configuration file, its image files and
// the port map live there. One function, so that every program and test
// agrees on it.
#pragma once

#include <string>

namespace platform {

// $RQFLASH_HOME when set and not empty; otherwise
// $XDG_CONFIG_HOME/orvane/rq-update-utility, with XDG_CONFIG_HOME defaulting
// to $HOME/.config. No trailing slash. The folder is not created here.
std::string UtilityFolder();

}  // namespace platform
