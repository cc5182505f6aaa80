// The fixed names of the service and the programs it starts.
#pragma once

namespace orvel::service {

inline constexpr const char* kServiceName = "OvTeacher";
inline constexpr const char* kDisplayName = "Orvel Teacher Main Service";
inline constexpr const char* kDescription =
    "The service provides support for communication between Orvel Teacher components";
inline constexpr const char* kServiceGroup = "OrvelTeacher";
inline constexpr const char* kServiceMainExport = "SvcMain";
inline constexpr const char* kHostProgram = "OrvelServiceHost";
inline constexpr const wchar_t* kBrokerFileName = L"OrvelSystemBrokerTeacher";
inline constexpr const char* kStopEventName = "Global\\A6B7F76D-A176-475F-AFD1-F633724046E7";
inline constexpr unsigned kEventId = 13;

inline constexpr const char* kSvcHostKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SvcHost";
inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

// The control that removal sends; the running service takes it as a stop.
inline constexpr unsigned kControlUninstall = 234;

}  // namespace orvel::service
