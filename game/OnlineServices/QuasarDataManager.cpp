/*
 * Replaces the authored settings record with the one that the remote config service delivers.
 * Start delays InitializeRemoteConfig, which sets the defaults and calls FetchTask; that starts
 * the fetch and hands over to FetchData, whose coroutine waits, stores the text and passes it to
 * SetDataFromServer. Other code reads through Record and SwitchOn, so a new record counts from the
 * next read on. The result is picked up only if FbAnalytics is initialised when FetchData runs, so
 * the delay has to outlast its dependency check.
 */
#include "game/OnlineServices/QuasarDataManager.h"

#include <map>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "game/OnlineServices/FbAnalytics.h"
#include "services/Services.h"

constexpr auto QuasarDataManager::Operations() {
    // Reached by the delayed call of Start.
    return engine::OperationTable<QuasarDataManager>({
        {"InitializeRemoteConfig", &QuasarDataManager::InitializeRemoteConfig},
    });
}

QuasarDataManager::QuasarDataManager() { RegisterOperations<QuasarDataManager>(); }

void QuasarDataManager::Awake() {
    if (Instance.alive() && !Instance.Is(this)) {
        engine::Destroy(gameObject());
        return;
    }
    Instance = refAs<QuasarDataManager>();
    // The record lives in this component, so losing the object at a scene change would lose the
    // fetched settings too.
    engine::DontDestroyOnLoad(gameObject());
}

// The pointer leads into the live component, so use it at once and do not keep it.
const ServerGameData* QuasarDataManager::Record() {
    const QuasarDataManager* holder = Instance.get();
    return holder ? &holder->_ServerGameData : nullptr;
}

bool QuasarDataManager::SwitchOn(int ServerGameData::*field) {
    const ServerGameData* record = Record();
    return record && record->*field == 1;
}

void QuasarDataManager::Start() { Invoke<&QuasarDataManager::InitializeRemoteConfig>(delayRemote); }

void QuasarDataManager::InitializeRemoteConfig() {
    services::remoteconfig::RemoteConfigClient* remote = services::RemoteConfig();
    if (!remote) {
        engine::LogError("Remote config service is not installed: the authored settings stay for this run");
        return;
    }
    // Neither step is awaited: the fetch below does not depend on them finishing.
    remote->SetConfigSettingsAsync({.fetchTimeoutMs = 0, .minimumFetchIntervalMs = 0});
    // Taken before the fetch can change the record, so the defaults are the values held at
    // start-up.
    const std::string defaultText = _ServerGameData.ToJson();
    remote->SetDefaultsAsync({{FireBaseConfigData, defaultText}});
    FetchTask();
    if (debugDefaultString) engine::LogError(defaultText);
}

void QuasarDataManager::FetchTask() {
    services::remoteconfig::RemoteConfigClient* remote = services::RemoteConfig();
    if (!remote) return;
    // No cache: always the server's current value.
    fetchTask = remote->FetchAsync(0);
    FetchData();
}

void QuasarDataManager::FetchData() {
    // Only when analytics was up at this moment; there is no second chance in this run.
    const FbAnalytics* analytics = FbAnalytics::Instance.get();
    if (analytics && analytics->firebaseInitialized) StartCoroutine(FetchRemoteConfigData());
}

engine::Routine QuasarDataManager::FetchRemoteConfigData() {
    // Completion counts whether the fetch succeeded or not; no time limit of our own.
    while (!fetchTask || !fetchTask->IsCompleted()) co_await engine::WaitForEndOfFrame();

    services::remoteconfig::RemoteConfigClient* remote = services::RemoteConfig();
    if (!remote) co_return;
    remote->ActivateAsync();
    FireBaseDataString = remote->GetValue(FireBaseConfigData);
    // Stored before it is parsed, so a text that SetDataFromServer refuses is kept here as well.
    engine::PlayerPrefs::SetString(FireBaseConfigData, FireBaseDataString);
    engine::PlayerPrefs::Save();
    SetDataFromServer(FireBaseDataString);
    co_await engine::NextFrame();
}

void QuasarDataManager::SetDataFromServer(const std::string& DataString) {
    if (DataString.empty()) return;
    // The current record is the fallback for bad members only. If vehicleDamageTickCount is now 8,
    // a value of the wrong type leaves it at 8, but a text without that member sets it to the
    // constructor's 5.
    ServerGameDataRead read = ServerGameData::FromJson(DataString, _ServerGameData);
    if (!read) {
        // The authored (or earlier) record stays current.
        engine::LogError("Remote settings were not applied: " + read.error);
        return;
    }
    for (const std::string& ignored : read.ignored) engine::LogError("Remote setting ignored: " + ignored);
    // Replaced in one assignment after all reading is done, so no reader meets a half-read record.
    _ServerGameData = *read.value;
    if (debugChangeString) engine::LogError(_ServerGameData.ToJson());
}

void QuasarDataManager::Describe(engine::FieldTable<QuasarDataManager>& t) {
    using Q = QuasarDataManager;
    t.Field("_ServerGameData", &Q::_ServerGameData)
        .Field("debugDefaultString", &Q::debugDefaultString)
        .Field("debugChangeString", &Q::debugChangeString)
        .Field("delayRemote", &Q::delayRemote);
}
