#include "command/features/OrvelFeatureFactory.h"

#include "command/FeatureId.h"
#include "command/features/OrvelFeatureBlankScreen.h"
#include "command/features/OrvelFeatureBlockWeb.h"
#include "command/features/OrvelFeatureControl.h"
#include "command/features/OrvelFeatureDemo.h"
#include "command/features/OrvelFeatureLiveView.h"
#include "command/features/OrvelFeatureShowcase.h"
#include "command/features/OrvelFeatureWakeOnLAN.h"
#include "platform/log/OrvelLogger.h"

namespace {

// Owned by a shared_ptr from the start: the features hand themselves to the
// teacher manager through shared_from_this.
template <typename Feature>
std::shared_ptr<IOrvelFeature> Make(const std::shared_ptr<ITeacherManager>& teacherManager,
                                    const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    return std::make_shared<Feature>(teacherManager, classroom);
}

}  // namespace

std::shared_ptr<IOrvelFeature> OrvelFeatureFactory(int featureId, const std::shared_ptr<ITeacherManager>& teacherManager,
                                                   const std::shared_ptr<IOrvelEntityClassroom>& classroom)
{
    try {
        switch (featureId) {
        case eFeatureDemo: return Make<COrvelFeatureDemo>(teacherManager, classroom);
        case eFeatureShowcase: return Make<COrvelFeatureShowcase>(teacherManager, classroom);
        case eFeatureBlankScreen: return Make<COrvelFeatureBlankScreen>(teacherManager, classroom);
        case eFeatureBlockWeb: return Make<COrvelFeatureBlockWeb>(teacherManager, classroom);
        case eFeatureLiveView: return Make<COrvelFeatureLiveView>(teacherManager, classroom);
        case eFeatureControl: return Make<COrvelFeatureControl>(teacherManager, classroom);
        case eFeatureWakeOnLAN: return Make<COrvelFeatureWakeOnLAN>(teacherManager, classroom);
        default: return nullptr;
        }
    } ORVEL_CATCH_ALL(nullptr)
}
