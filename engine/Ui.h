#pragma once
// The UI model: text labels, images with a sprite and a fill amount, buttons bound to
// operations of components.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Assets.h"
#include "engine/FieldTable.h"
#include "engine/Object.h"

namespace engine {

class Text : public Component {
    DUSTLINE_COMPONENT(Text)
public:
    const std::string& text() const { return text_; }
    // Game code's write: traced even when the text does not change.
    void SetText(std::string value);
    static void Describe(FieldTable<Text>& t);

private:
    std::string text_;
};

class Image : public Component {
    DUSTLINE_COMPONENT(Image)
public:
    std::shared_ptr<Sprite> sprite;
    // Clamped on the way out too: scene data writes the field without going through the setter.
    float fillAmount() const { return Clamp01(fill_); }
    void SetFillAmount(float value) { fill_ = Clamp01(value); }
    static void Describe(FieldTable<Image>& t);

private:
    static float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
    float fill_ = 1;
};

// One persistent binding of a button: an operation of a component, with its argument text.
struct ButtonBinding {
    Ref<GameObject> target;
    std::string component;
    std::string op;
    std::string arg;
    static void Describe(FieldTable<ButtonBinding>& t);
};

class Button : public Component {
    DUSTLINE_COMPONENT(Button)
public:
    bool interactable = true;
    std::vector<ButtonBinding> onClick;

    void AddListener(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }
    // A tap: every binding in order, then the listeners added at run time.
    void Click();
    static void Describe(FieldTable<Button>& t);

private:
    std::vector<std::function<void()>> listeners_;
};

}  // namespace engine
