// What every feature shares: its users, weak links to the teacher manager and
// to the classroom that was started when the feature was made, the choice of
// the users of a run, and the hand-over of students who join a running
// command.
//
// A run is for the whole class (nobody was selected) or for a selection. A
// student who joins a run for the whole class is added and gets the command;
// one who joins a run for a selection only when the run named it (a selected
// student coming back on a new session). A student who leaves is no longer
// among the users, but the run goes on and stays its run: it gets the
// command again when it comes back.
//
// Lock order: feature manager, the concrete feature's mutex, teacher
// manager, the user-map mutex. The user-map mutex is held only around the
// map itself and the entity locks below it; nothing calls a feature or the
// teacher manager while holding it.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "command/IOrvelFeature.h"
#include "command/ITeacherManager.h"
#include "command/features/OrvelStateMachine.h"
#include "command/messages/OrvelMessageBase.h"
#include "command/repository/IOrvelEntityClassroom.h"

class COrvelFeatureBase : public virtual IOrvelFeature, public COrvelStateMachine {
public:
    using UserList = std::list<std::shared_ptr<IOrvelEntityUser>>;

    COrvelFeatureBase(const std::shared_ptr<ITeacherManager>& teacherManager,
                      const std::shared_ptr<IOrvelEntityClassroom>& classroom);

    // The message that carries the feature's command to the students; the
    // teacher manager asks for it on the thread that started the command.
    virtual bool GetCommandMessage(std::shared_ptr<COrvelMessageBase>& message);

    int GetFeatureId() const override;
    // A student who joined (see the file comment).
    bool AddUser(const std::shared_ptr<IOrvelEntityUser>& user) override;
    // Students the teacher adds: the run names them from then on.
    bool AddUsers(const UserList& users) override;
    bool RemoveUser(const std::string& id) override;
    bool RemoveUser(const std::shared_ptr<IOrvelEntityUser>& user) override;
    bool ClearUsers() override;
    bool GetUser(const std::string& id, std::shared_ptr<IOrvelEntityUser>& user) override;
    bool GetUsers(UserList& users) override;
    bool Run() override;
    bool Stop() override;
    int GetState() const override;

    // For tests: called on the running thread once a run's users are set up,
    // before the run is marked running, with none of the feature's users
    // locked (a student may join meanwhile). Empty for none.
    using RunWatch = std::function<void()>;
    void SetRunWatch(RunWatch watch);
    // For tests: called on a joining student's thread once its users are
    // added and the run's state judged, before they are started, with none
    // of the feature's users locked (a run may start meanwhile). Empty for
    // none.
    void SetJoinWatch(RunWatch watch);

protected:
    // Starts the command for users added while the feature runs. Called
    // after the user-map mutex is released.
    virtual bool OnUsersAdded(const UserList& users);

    // The users of a new run: the selected students, or every student when
    // nobody is selected, in both cases only the connected ones, next to the
    // users already held. Leaves the state Starting on success and Stopped on
    // failure.
    bool SetupUsers(UserList& users);
    // Marks the feature running and gives every user it holds now, in one
    // step with the users' additions.
    void StartRunning(UserList& users);
    // The run goes to the whole class whoever was selected (a showcase's
    // selection picks its presenter, not its audience).
    void RunForTheWholeClass();
    // Hands `users` to the teacher manager while the feature runs.
    bool StartCommand(const std::shared_ptr<IOrvelFeature>& self, const UserList& users);
    // The caller holds the user-map mutex.
    bool internalAddUsers(const UserList& users, UserList& added);
    bool LockTeacherManager(std::shared_ptr<ITeacherManager>& teacherManager) const;
    bool LockClassroom(std::shared_ptr<IOrvelEntityClassroom>& classroom) const;

    // Run and Stop of the features that keep running until stopped; the
    // caller holds its feature mutex. `className` leads the log lines.
    bool RunCommand(const char* className, const std::shared_ptr<IOrvelFeature>& self);
    bool StopCommand(const char* className, const std::shared_ptr<IOrvelFeature>& self);

    // Puts a run that did not get through back to Stopped, whichever way it
    // ends (a false result or an exception); Keep marks the run as started.
    class CRunAttempt {
    public:
        explicit CRunAttempt(COrvelFeatureBase& feature) : m_feature(feature) {}
        ~CRunAttempt()
        {
            if (!m_bKept)
                m_feature.ChangeState(eFeatureStopped);
        }
        CRunAttempt(const CRunAttempt&) = delete;
        CRunAttempt& operator=(const CRunAttempt&) = delete;
        void Keep() { m_bKept = true; }

    private:
        COrvelFeatureBase& m_feature;
        bool m_bKept = false;
    };

private:
    // SetupUsers' work under the user-map mutex; `watch` is the run watch then.
    bool TakeRunUsers(UserList& users, RunWatch& watch);

    std::mutex m_usersMutex;
    std::map<std::string, std::shared_ptr<IOrvelEntityUser>> m_mapUsers;
    // The students the current run names, present or not, and whether the
    // run is for a selection; set when a run starts.
    std::set<std::string> m_setRunMembers;
    bool m_bSelectionRun = false;
    RunWatch m_fnRunWatch;   // under m_usersMutex
    RunWatch m_fnJoinWatch;  // under m_usersMutex
    const std::weak_ptr<ITeacherManager> m_wpTeacherManager;
    const std::weak_ptr<IOrvelEntityClassroom> m_wpClassroom;
};
