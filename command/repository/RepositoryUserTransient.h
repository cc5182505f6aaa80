// A user held in memory only, by the in-memory repository.
#pragma once

#include "command/repository/OrvelEntityInfoImpl.h"
#include "command/repository/OrvelEntityUserImpl.h"

class CRepositoryUserTransient : public COrvelEntityUserImpl, public COrvelEntityInfoImpl {
};
