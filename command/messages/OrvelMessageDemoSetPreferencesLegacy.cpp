/*
 * Routes loading and saving of the preferences command to the shared command-block code in
 * COrvelMessageDemo, bypassing the form with a message header.
 */
#include "command/messages/OrvelMessageDemoSetPreferencesLegacy.h"

#include "platform/log/OrvelLogger.h"

bool COrvelMessageDemoSetPreferencesLegacy::Load(COrvelBaseStorage& storage)
{
    try {
        return _LegacyLoad(storage);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoSetPreferencesLegacy::Save(COrvelBaseStorage& storage)
{
    try {
        return _LegacySave(storage);
    }
    ORVEL_CATCH_ALL(false)
}
