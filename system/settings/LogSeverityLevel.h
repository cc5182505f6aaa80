// The logger's levels as the settings read and write them.
#pragma once

enum class log_severity_level : int {
    trace = 0,    // most detailed
    info = 1,
    warning = 2,  // the level in force when none is configured
    error = 3,
    version = 4,  // the start-up "Version" line
};
