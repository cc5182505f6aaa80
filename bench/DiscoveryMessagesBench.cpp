// Discovery datagrams: save of the teacher's announce and connect request,
// load of the student's announce and connect request through the factory.
#include <benchmark/benchmark.h>

#include "bench/MessageWireBench.h"
#include "command/messages/OrvelMessageFactory.h"
#include "command/messages/OrvelMessageStudentAnnounce.h"
#include "command/messages/OrvelMessageStudentConnectRequest.h"
#include "command/messages/OrvelMessageTeacherAnnounce.h"
#include "command/messages/OrvelMessageTeacherConnectRequest.h"

using namespace orvel::bench;

namespace {

// Builds a new message on each call and returns it as the common pointer type, so that all four
// builders fit the one function pointer type BM_Save and BM_Load take.
MessagePtr TeacherAnnounce()
{
    auto m = std::make_shared<COrvelMessageTeacherAnnounce>();
    m->m_nConnectionFlag = COrvelMessageTeacherAnnounce::kOpenEnrolment;
    m->m_strMachineId = "8BDA441D-0692-43BC-92A2-BED14BD781C3";
    m->m_strMachineName = L"TEACHER-PC-01";
    m->m_strClassroomId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    // The escape is one character outside ASCII, so the saved name is not plain ASCII text.
    m->m_strClassroomName = L"Physics \u00C9cole room 12";
    m->m_strAppVersion = "10.0.0.1234";
    m->m_nAppBuild = 1234;
    m->m_eAppType = 1;
    return m;
}

MessagePtr TeacherConnectRequest()
{
    auto m = std::make_shared<COrvelMessageTeacherConnectRequest>();
    m->m_strMachineId = "8BDA441D-0692-43BC-92A2-BED14BD781C3";
    m->m_strMachineName = L"TEACHER-PC-01";
    m->m_strClassroomId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    m->m_strClassroomName = L"Physics \u00C9cole room 12";
    // The student being invited, with the same machine id and name that StudentAnnounce and
    // StudentConnectRequest give as their own.
    m->m_strUserMachineId = "1D44DA8B-9206-BC43-92A2-BED14BD781C3";
    m->m_strUserMachineName = L"STUDENT-PC-17";
    m->m_strAppVersion = "10.0.0.1234";
    m->m_nAppBuild = 1234;
    m->m_eAppType = 1;
    return m;
}

MessagePtr StudentAnnounce()
{
    auto m = std::make_shared<COrvelMessageStudentAnnounce>();
    m->m_strMachineId = "1D44DA8B-9206-BC43-92A2-BED14BD781C3";
    m->m_strMachineName = L"STUDENT-PC-17";
    m->m_strAppVersion = "10.0.0.1234";
    m->m_nAppBuild = 1234;
    m->m_eAppType = 2;
    m->m_nSessionId = 3;
    return m;
}

MessagePtr StudentConnectRequest()
{
    auto m = std::make_shared<COrvelMessageStudentConnectRequest>();
    m->m_strClassroomCode = "K1A2B3C4";
    m->m_strMachineId = "1D44DA8B-9206-BC43-92A2-BED14BD781C3";
    m->m_strMachineName = L"STUDENT-PC-17";
    m->m_strAppVersion = "10.0.0.1234";
    m->m_nAppBuild = 1234;
    m->m_eAppType = 2;
    m->m_nSessionId = 3;
    return m;
}

// The builder is called once per run of this function, as the argument to BenchSave, so one
// message serves the whole run.
void BM_Save(benchmark::State& state, MessagePtr (*make)())
{
    BenchSave(state, make());
}

void BM_Load(benchmark::State& state, MessagePtr (*make)())
{
    const auto message = make();
    // The bytes come from saving the message just built, so the load input follows the current
    // Save code. The lambda names no message class: picking it is left to the factory.
    BenchLoad(state, SavedBytes(*message),
              [](COrvelBaseStorage& in) { return COrvelMessageFactory::LoadMessage(in); });
}

}  // namespace

// The middle argument is a label, not a variable: this case is reported as
// BM_Save/teacher_announce, and the builder's address arrives as make.
BENCHMARK_CAPTURE(BM_Save, teacher_announce, &TeacherAnnounce);
BENCHMARK_CAPTURE(BM_Save, teacher_connect_request, &TeacherConnectRequest);
BENCHMARK_CAPTURE(BM_Load, student_announce, &StudentAnnounce);
BENCHMARK_CAPTURE(BM_Load, student_connect_request, &StudentConnectRequest);
