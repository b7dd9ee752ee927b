#pragma once
// The app-wide holder of the remote game-settings record. A few seconds after start-up it
// fetches the record's remote text once and makes it current.
#include <memory>
#include <string>

#include "engine/Coroutine.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "game/OnlineServices/ServerGameData.h"

namespace services::remoteconfig {
class FetchTask;
}

class QuasarDataManager : public engine::Component {
    DUSTLINE_COMPONENT(QuasarDataManager)
public:
    std::string FireBaseDataString;
    const std::string FireBaseConfigData = "Ridge_320";
    std::shared_ptr<services::remoteconfig::FetchTask> fetchTask;
    ServerGameData _ServerGameData;
    bool debugDefaultString = false;
    bool debugChangeString = false;
    float delayRemote = 6.0f;

    static inline engine::Ref<QuasarDataManager> Instance;

    // The current record, read field by field at the moment of use; null while its holder is
    // absent.
    static const ServerGameData* Record();
    // A switch of the current record is on only at exactly 1; every switch of an absent
    // record reads as off.
    static bool SwitchOn(int ServerGameData::*field);

    QuasarDataManager();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Awake() override;
    void Start() override;

    void FetchTask();
    void SetDataFromServer(const std::string& DataString);

    static void Describe(engine::FieldTable<QuasarDataManager>& t);

private:
    void InitializeRemoteConfig();
    void FetchData();
    engine::Routine FetchRemoteConfigData();
};
