// An X server of the test's own: Xvfb picks a free display itself and writes
// its number to a pipe; the display is handed out once a client has
// connected to it. The server does not reset when its last client leaves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/mfcext/ChildProcess.h"

namespace orvel::test {

// Starts `xvfb` (the program's path) with one screen of `screen` ("WxHxD")
// and the options in `extra`; the display (":N"), or empty when it did not
// start or took no connection in time (the server is then stopped).
std::string StartXvfb(const std::string& xvfb, std::unique_ptr<ChildProcess>& server, const std::string& screen,
                      const std::vector<std::string>& extra = {});

}  // namespace orvel::test
