// Page ids of multi-page dialogs.
#pragma once

enum DialogPages : int {
    DialogPageInvalid = 0,
    DialogPageAbout = 1,
    DialogPageAgreement = 2,
    DialogPageAcknowledgements = 3,
};
