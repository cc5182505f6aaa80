// The classroom features and the user commands that carry them: one number
// names both. The application and the library pass these as int.
#pragma once

enum FeatureId : int {
    eFeatureNone = 0,  // only the feature base itself answers it
    eFeatureDemo = 1,
    eFeatureShowcase = 2,
    eFeatureBlankScreen = 5,
    eFeatureBlockWeb = 6,
    eFeatureReceiveFileTransfer = 7,  // a command of the teacher manager, no feature
    eFeatureSendFileTransfer = 8,     // likewise
    eFeatureLiveView = 9,
    eFeatureControl = 10,
    eFeatureWakeOnLAN = 11,
};

enum FeatureState : int {
    eFeatureRunning = 0,   // the command went out; students who join receive it too
    eFeatureStarting = 1,  // a run is collecting its users
    eFeatureStopped = 2,   // initial state
};
