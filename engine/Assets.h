#pragma once
// Named assets the scenes refer to: audio clips and sprites. Looked up (and made) by name.
#include <map>
#include <memory>
#include <string>

namespace engine {

struct AudioClip {
    std::string name;
};

struct Sprite {
    std::string name;
};

class Assets {
public:
    std::shared_ptr<AudioClip> Clip(const std::string& name) { return Get(clips_, name); }
    std::shared_ptr<Sprite> SpriteNamed(const std::string& name) { return Get(sprites_, name); }

private:
    template <class T>
    static std::shared_ptr<T> Get(std::map<std::string, std::shared_ptr<T>>& table, const std::string& name) {
        auto& slot = table[name];
        if (!slot) slot = std::make_shared<T>(T{name});
        return slot;
    }
    std::map<std::string, std::shared_ptr<AudioClip>> clips_;
    std::map<std::string, std::shared_ptr<Sprite>> sprites_;
};

}  // namespace engine
