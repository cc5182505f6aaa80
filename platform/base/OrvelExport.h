// The one export macro: everything is hidden unless marked.
#pragma once

#define ORVEL_EXPORT __attribute__((visibility("default")))
