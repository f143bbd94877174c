/*
 * Checks how JSON templates become trees of scene objects, and what is left behind when they fail.
 * Most tests write entries with a PackageWriter, open the finished bytes as an AssetPackage in
 * memory and load a template from it; others read JSON straight into a Scene with
 * readObjectTemplate. Component readers kept in a ComponentRegistry turn a component's JSON fields
 * into an object and may ask their context for further entries of the package. Good templates are
 * examined through their objects, copies and lifetimes, bad ones through the error message and the
 * state of the store.
 */
#include "platform/assets/object_template.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/assets/asset_package.h"
#include "platform/assets/component_registry.h"
#include "platform/assets/model_components.h"
#include "platform/clock.h"
#include "platform/scene.h"
#include "support/test_support.h"

namespace velmo {
namespace {

// A missing file gives an empty vector, so a wrong path shows up only later, when the entry is
// used.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets every part that the first test looks at: a layer given by name, a transform, an imported
// model, two of its clips with a default, and an extra child that starts inactive.
constexpr const char* foxTemplate = R"({
  "name": "Fox", "layer": "Water", "position": [1, 2, 3], "euler": [0, 90, 0], "scale": [0.02, 0.02, 0.02],
  "gltf": "models/Fox.glb",
  "components": [{"type": "Animation", "clips": ["Survey", "Walk"], "default": "Walk"}],
  "children": [{"name": "Badge", "active": false, "rotation": [0, 0, 0, 1]}]
})";

// A package holding the Fox glTF, a broken glTF and the templates given.
std::shared_ptr<AssetPackage> packageWith(const std::vector<std::pair<std::string, std::string>>& templates) {
    // EXPECT is used in this helper because ASSERT returns without a value and so compiles only in
    // functions that return void.
    PackageWriter writer;
    EXPECT_TRUE(writer.add("models/Fox.glb", fileBytes(test::dataDir() / "gltf/Fox.glb")));
    // Does no harm to the other tests: it matters only when a template names it.
    EXPECT_TRUE(writer.add("Broken.glb", std::string_view("glTF not really")));
    for (const auto& [name, text] : templates) EXPECT_TRUE(writer.add(name, std::string_view(text)));
    auto package = AssetPackage::openMemory(writer.finish().value(), "fox.asset");
    EXPECT_TRUE(package) << package.message();
    return package.value();
}

// True when every reference that is set points to the root or to something below it. Empty
// references are passed over, since a clip target or joint may be unset.
bool allInside(const std::vector<Ref<SceneObject>>& refs, const SceneObject& root) {
    for (const auto& ref : refs) {
        if (ref && ref.get() != &root && !ref->isChildOf(root)) return false;
    }
    return true;
}

// Follows one template through its whole life: reading, two copies, the package's end, and the end
// of the copies. The order matters, because each later part relies on what the earlier one has
// released.
TEST(ObjectTemplate, FoxWithMeshSkinAndTwoClipsCopiesAndOutlivesItsPackage) {
    auto package = packageWith({{"Fox.objt", foxTemplate}});
    Ref<SceneObject> fox = package->objectTemplate("Fox.objt");
    ASSERT_TRUE(fox);
    // "Water" in the JSON has to resolve to layer number 4.
    EXPECT_EQ(fox->layer(), 4);
    EXPECT_EQ(fox->localPosition(), glm::vec3(1, 2, 3));
    EXPECT_FALSE(fox->find("Badge")->activeSelf());
    auto* animation = fox->getComponent<AnimationClips>();
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->clips.size(), 2u);
    EXPECT_EQ(animation->defaultClip, "Walk");
    ASSERT_NE(animation->clip("Survey"), nullptr);
    auto meshes = fox->getComponentsInChildren<MeshFilter>(true);
    auto skins = fox->getComponentsInChildren<SkinnedMesh>(true);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_EQ(skins[0]->joints.size(), 24u);

    ManualClock clock;
    Scene live(SceneRole::live, clock);
    // Two copies of one template, so that references leaking from one into the other or back to
    // the template can be seen.
    SceneObject& first = live.instantiate(*fox);
    SceneObject& second = live.instantiate(*fox);
    for (SceneObject* copy : {&first, &second}) {
        auto* copiedSkin = copy->getComponentInChildren<SkinnedMesh>();
        auto* copiedAnimation = copy->getComponent<AnimationClips>();
        ASSERT_NE(copiedSkin, nullptr);
        EXPECT_TRUE(allInside(copiedSkin->joints, *copy)) << "joints point into the copy";
        EXPECT_TRUE(allInside(copiedAnimation->targets, *copy)) << "clip targets point into the copy";
        EXPECT_EQ(copiedSkin->skin, skins[0]->skin) << "the skin data is shared";
    }
    // Moves a joint in the first copy only; the second must not follow, which shows that the
    // joints are separate objects.
    first.getComponentInChildren<SkinnedMesh>()->joints[0]->setLocalPosition({9, 9, 9});
    EXPECT_NE(second.getComponentInChildren<SkinnedMesh>()->joints[0]->localPosition(), glm::vec3(9, 9, 9));

    // A weak pointer watches the model without keeping it alive. It is taken now because meshes
    // refers to the template's components, which go away with the package.
    std::weak_ptr<const GltfModel> model = meshes[0]->model;
    package->unload();
    package.reset();
    // The reference to the template turns false once its object is gone, instead of dangling.
    EXPECT_FALSE(fox);
    ASSERT_FALSE(model.expired()) << "the copies keep the model";
    // The mesh and the clips have to stay usable through a copy alone, now that the package is
    // gone.
    const auto* filter = first.getComponentInChildren<MeshFilter>();
    EXPECT_GT(filter->mesh->primitives.at(0).vertexCount(), 0u);
    EXPECT_EQ(first.getComponent<AnimationClips>()->clip("Walk")->channels.size(), 21u);
    // The scene is stepped once with the copies in it and once more after both are destroyed, so
    // the final check also holds if destruction is completed during a step.
    live.step(0.1);
    live.destroy(first);
    live.destroy(second);
    live.step(0.1);
    EXPECT_TRUE(model.expired()) << "the last user let go";
}

// One template that must be refused. The name becomes the test's name, and reason is a fragment
// that the error message must contain. An empty text asks the test to build a deeply nested
// template instead.
struct BadTemplateCase {
    const char* name;
    const char* text;
    const char* reason;
};
// gtest finds this by argument lookup and prints the case's name in its reports instead of the raw
// bytes of the struct.
void PrintTo(const BadTemplateCase& c, std::ostream* out) { *out << c.name; }

class BadTemplates : public testing::TestWithParam<BadTemplateCase> {};

// The message must name the entry as well as the cause, since a package can hold many templates.
TEST_P(BadTemplates, FailNamingTheEntryAndTheReason) {
    std::string text = GetParam().text;
    // Two rounds would give {"children": [{"children": [{}]}]}. Seventy rounds put 71 objects
    // inside one another, past the 64 that the expected message speaks of.
    if (text.empty()) {  // 70 levels of children
        for (int i = 0; i < 70; ++i) text += R"({"children": [)";
        text += "{}";
        for (int i = 0; i < 70; ++i) text += "]}";
    }
    auto package = packageWith({{"T.objt", text}});
    auto loaded = package->loadObjectTemplate("T.objt");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.message().find("T.objt"), std::string::npos) << loaded.message();
    EXPECT_NE(loaded.message().find(GetParam().reason), std::string::npos) << loaded.message();
}

// Each text breaks one rule and is otherwise valid, so that no other error can come first: the
// unknown field sits beside a working glTF import, for example, and the missing clip names a model
// that exists. A new case needs a name of its own made of letters, digits or underscores, as it
// becomes a test name.
const BadTemplateCase badTemplates[] = {
    {"MalformedJson", R"({"name": )", "malformed JSON"},
    {"NotAnObject", R"([1, 2])", "must be a JSON object"},
    {"UnknownKey", R"({"nmae": "x"})", "unknown key \"nmae\""},
    {"UnknownType", R"({"components": [{"type": "Bogus"}]})", "unknown component type \"Bogus\""},
    {"UnknownField", R"({"gltf": "models/Fox.glb", "components": [{"type": "Animation", "colour": 1}]})", "has no field \"colour\""},
    {"MissingGltf", R"({"gltf": "Missing.glb"})", "no glTF entry \"Missing.glb\""},
    {"BrokenGltf", R"({"gltf": "Broken.glb"})", "malformed glTF"},
    {"MissingNode", R"({"gltf": {"entry": "models/Fox.glb", "node": "tail"}})", "has no node \"tail\""},
    {"MissingClip", R"({"gltf": "models/Fox.glb", "components": [{"type": "Animation", "clips": ["Jump"]}]})", "\"Jump\" does not exist"},
    {"MissingMesh", R"({"components": [{"type": "MeshFilter", "model": "models/Fox.glb", "mesh": 7}]})", "mesh 7 does not exist"},
    {"AnimationWithoutImport", R"({"components": [{"type": "Animation", "model": "models/Fox.glb"}]})", "needs the glTF import"},
    {"BadVector", R"({"position": [1, "2", 3]})", "\"position\" must be a list of 3 numbers"},
    {"BadLayer", R"({"layer": "Nowhere"})", "\"layer\""},
    {"ZeroRotation", R"({"rotation": [0, 0, 0, 0]})", "must not be zero"},
    {"BadChildren", R"({"children": {"name": "x"}})", "\"children\" must be a list"},
    {"TooDeep", "", "deeper than 64"},  // text built by deepTemplate()
};
INSTANTIATE_TEST_SUITE_P(Cases, BadTemplates, testing::ValuesIn(badTemplates), [](const auto& c) { return std::string(c.param.name); });

// A "gltf" object with a node imports only that node and what is below it. The node becomes a
// child of the template's root, which keeps its own name, "Part".
TEST(ObjectTemplate, ImportsOneNamedNodeSubtree) {
    auto package = packageWith({{"Part.objt", R"({"name": "Part", "gltf": {"entry": "models/Fox.glb", "node": "root"}})"}});
    Ref<SceneObject> part = package->objectTemplate("Part.objt");
    ASSERT_TRUE(part);
    ASSERT_EQ(part->childCount(), 1u);
    EXPECT_EQ(part->child(0)->name(), "root");
}

// Works without a package: the registry and the store are made here, which is enough for a
// template that names no entries.
TEST(ObjectTemplate, AFailedTemplateLeavesNothingAndLaterComponentsCanRegister) {
    struct Spin : CopyableComponent<Spin> {
        float speed = 0;
    };
    ComponentRegistry registry;
    // Registers the type's name, the fields its JSON may have and the function that reads them. A
    // missing speed, or one that is not a number, leaves the default of 0.
    ASSERT_TRUE(registry.add({"Spin", {"speed"}, [](const nlohmann::json& fields, const ComponentReadContext&) -> Result<std::unique_ptr<Component>> {
                                  auto spin = std::make_unique<Spin>();
                                  if (auto it = fields.find("speed"); it != fields.end() && it->is_number()) spin->speed = it->get<float>();
                                  return std::unique_ptr<Component>(std::move(spin));
                              }}));
    // A second reader under a name already taken must be refused, so the first one stays in force
    // for the template read below.
    EXPECT_FALSE(registry.add({"Spin", {}, [](const nlohmann::json&, const ComponentReadContext&) -> Result<std::unique_ptr<Component>> { return fail("x"); }}));
    Scene store(SceneRole::templates);
    TemplateSources sources;
    // Only the registry's address is handed over, so the registry has to outlive the reads that
    // use these sources.
    sources.registry = &registry;
    auto made = readObjectTemplate(R"({"name": "s", "components": [{"type": "Spin", "speed": 2.5}]})", "s.objt", store, sources);
    ASSERT_TRUE(made) << made.message();
    EXPECT_EQ(made.value()->getComponent<Spin>()->speed, 2.5f);
    // The first child is valid and the second names an unknown type, so the fault lies behind
    // parts of the tree that could already have been made.
    auto broken = readObjectTemplate(R"({"name": "b", "children": [{"name": "c"}, {"components": [{"type": "Nope"}]}]})", "b.objt", store, sources);
    ASSERT_FALSE(broken);
    EXPECT_EQ(store.find("b"), nullptr) << "the half-built tree is destroyed";
}

// Compares the number of objects rather than looking for one name, which also catches children
// left behind without a parent.
TEST(ObjectTemplate, FailedReadsLeaveTheStoreAsItWas) {
    Scene store(SceneRole::templates);
    TemplateSources sources;
    // A good template goes in first, so that the count starts above zero and a clean-up that
    // removed too much would show as well.
    ASSERT_TRUE(readObjectTemplate(R"({"name": "good", "children": [{"name": "c"}]})", "good.objt", store, sources));
    const size_t count = store.objectCount();
    // Repeated so that a leak would add up: one object left per failure would give count + 1, then
    // count + 2.
    for (int i = 0; i < 3; ++i) {
        auto broken = readObjectTemplate(R"({"name": "b", "children": [{"name": "c"}, {"nope": 1}]})", "b.objt", store, sources);
        ASSERT_FALSE(broken);
        EXPECT_EQ(store.objectCount(), count) << "after failed read " << i;
    }
}

// The folder and the last extension are dropped and nothing else: "folder/gate.v2.objt" gives
// "gate.v2". Only the root is named in this way; a child without a name keeps an empty one.
TEST(ObjectTemplate, ARootWithoutANameIsNamedAfterItsEntry) {
    auto package = packageWith({{"door.objt", R"({"children": [{}]})"}, {"folder/gate.v2.objt", "{}"}});
    Ref<SceneObject> root = package->objectTemplate("door.objt");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "door");
    EXPECT_EQ(root->child(0)->name(), "");
    ASSERT_TRUE(package->objectTemplate("folder/gate.v2.objt"));
    EXPECT_EQ(package->objectTemplate("folder/gate.v2.objt")->name(), "gate.v2");
}

// A small model with many nodes, imported again and again by a small template.
std::string manyNodesGltf(size_t nodes) {
    // Two nodes would give "nodes":[{},{}] and a scene listing 0,1. All nodes are roots of the
    // scene, so each import adds them side by side under the object that imports them.
    std::string list;
    std::string roots;
    for (size_t i = 0; i < nodes; ++i) {
        list += i ? ",{}" : "{}";
        roots += (i ? "," : "") + std::to_string(i);
    }
    return R"({"asset":{"version":"2.0"},"nodes":[)" + list + R"(],"scenes":[{"nodes":[)" + roots + "]}]}";
}

// The size of the files says little about the size of the result: 3000 imports of 2000 nodes would
// make 6,000,000 objects from a short text. The limit has to count what the imports add up to, not
// each import alone.
TEST(ObjectTemplate, RepeatedImportsCannotMultiplyASmallFileIntoMillionsOfObjects) {
    std::string children;
    for (int i = 0; i < 3000; ++i) children += std::string(i ? "," : "") + R"({"gltf":"m.gltf"})";
    PackageWriter writer;
    ASSERT_TRUE(writer.add("m.gltf", manyNodesGltf(2000)));
    ASSERT_TRUE(writer.add("bomb.objt", R"({"children":[)" + children + "]}"));
    // Three imports make 6000 nodes, which must still be allowed, so the limit cannot simply
    // forbid using a model more than once.
    ASSERT_TRUE(writer.add("fine.objt", R"({"children":[{"gltf":"m.gltf"},{"gltf":"m.gltf"},{"gltf":"m.gltf"}]})"));
    auto package = AssetPackage::openMemory(writer.finish().value(), "bomb.asset");
    ASSERT_TRUE(package);
    auto bomb = package.value()->loadObjectTemplate("bomb.objt");
    ASSERT_FALSE(bomb);
    EXPECT_NE(bomb.message().find("would make more than"), std::string::npos) << bomb.message();
    auto fine = package.value()->loadObjectTemplate("fine.objt");
    ASSERT_TRUE(fine) << fine.message();
    EXPECT_EQ(fine.value()->child(2)->childCount(), 2000u);
}

// The brackets are balanced, so the text is valid JSON and only its depth of more than 100000 can
// be the reason to refuse it. Depth is checked ahead of parsing because work that recurses once
// per level could exhaust the stack.
TEST(ObjectTemplate, DeepJsonIsRefusedBeforeItIsParsed) {
    Scene store(SceneRole::templates);
    const std::string deep = R"({"components": [{"type": "MeshFilter", "mesh": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}";
    auto made = readObjectTemplate(deep, "deep.objt", store, {});
    ASSERT_FALSE(made);
    EXPECT_NE(made.message().find("JSON nested deeper than"), std::string::npos) << made.message();
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// A component that holds another template of its package and a sound entry, both named
// by its fields, the way flocks and ambient sound name theirs.
struct Holder : CopyableComponent<Holder> {
    // Points to the template itself, which belongs to the package. Copying the component must
    // leave this reference alone, unlike references to objects inside the copied tree.
    Ref<SceneObject> other;
    std::shared_ptr<const SoundClipData> clip;
};

// Makes a registry with the one type Holder. Both fields are optional, and an error from the
// context is returned unchanged, so the name of the entry that was not found reaches whoever loads
// the outer template.
ComponentRegistry holderRegistry() {
    ComponentRegistry registry;
    EXPECT_TRUE(registry.add({"Holder", {"template", "clip"},
                              [](const nlohmann::json& fields, const ComponentReadContext& context) -> Result<std::unique_ptr<Component>> {
                                  auto holder = std::make_unique<Holder>();
                                  if (auto it = fields.find("template"); it != fields.end()) {
                                      // Reads the other template while the outer one is still
                                      // being read. This nesting is what lets templates refer to
                                      // each other in a circle.
                                      auto other = context.objectTemplate(it->get<std::string>());
                                      if (!other) return other.error();
                                      holder->other = other.value();
                                  }
                                  if (auto it = fields.find("clip"); it != fields.end()) {
                                      auto clip = context.soundClip(it->get<std::string>());
                                      if (!clip) return clip.error();
                                      holder->clip = clip.value();
                                  }
                                  return std::unique_ptr<Component>(std::move(holder));
                              }}));
    return registry;
}

// Covers references between entries: they resolve to shared objects, survive copying unchanged,
// and fail with a clear message when they form a circle or lead nowhere.
TEST(ObjectTemplate, AComponentNamesOtherTemplatesAndClipsOfItsPackageButNoCycle) {
    // Declared before the package, and so destroyed after it, because the package is given only
    // the registry's address.
    const ComponentRegistry registry = holderRegistry();
    PackageWriter writer;
    ASSERT_TRUE(writer.add("Flock.objt", std::string_view(R"({"components": [{"type": "Holder", "template": "Life/Bird.objt", "clip": "chirp.wav"}]})")));
    ASSERT_TRUE(writer.add("Life/Bird.objt", std::string_view(R"({"name": "Bird", "children": [{"name": "Wing"}]})")));
    ASSERT_TRUE(writer.add("chirp.wav", fileBytes(test::dataDir() / "sounds/click_002.wav")));
    // The circle goes through two templates, Loop to Loop2 and back, so a check for a template
    // that names itself directly would not find it.
    ASSERT_TRUE(writer.add("Loop.objt", std::string_view(R"({"components": [{"type": "Holder", "template": "Loop2.objt"}]})")));
    ASSERT_TRUE(writer.add("Loop2.objt", std::string_view(R"({"components": [{"type": "Holder", "template": "Loop.objt"}]})")));
    ASSERT_TRUE(writer.add("Missing.objt", std::string_view(R"({"components": [{"type": "Holder", "clip": "nope.wav"}]})")));
    auto package = AssetPackage::openMemory(writer.finish().value(), "life.asset").value();
    package->setComponentRegistry(&registry);

    auto read = package->loadObjectTemplate("Flock.objt");
    ASSERT_TRUE(read) << read.message();
    Ref<SceneObject> flock = read.value();
    const Holder* holder = flock->getComponent<Holder>();
    ASSERT_TRUE(holder && holder->other && holder->clip);
    EXPECT_EQ(holder->other->name(), "Bird");
    // Equal references mean the very same object, so asking for the bird again must not read it a
    // second time.
    EXPECT_EQ(holder->other, package->objectTemplate("Life/Bird.objt")) << "read once, shared";
    EXPECT_EQ(holder->clip, package->soundClip("chirp.wav"));

    // A copy keeps pointing at the template, not at anything of its own tree.
    Scene live;
    SceneObject& copy = live.instantiate(*flock);
    // The copy of the flock refers to the original bird, since the bird is not part of the tree
    // that was copied.
    EXPECT_EQ(copy.getComponent<Holder>()->other, holder->other);

    // Loading has to end with an error instead of recursing without end. The message names
    // Loop.objt, the entry that was asked for first and is reached again through Loop2.objt.
    auto loop = package->loadObjectTemplate("Loop.objt");
    ASSERT_FALSE(loop);
    EXPECT_NE(loop.message().find("\"Loop.objt\" names itself"), std::string::npos) << loop.message();
    // The template itself exists, so the message must name the sound entry that could not be
    // found.
    auto missing = package->loadObjectTemplate("Missing.objt");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message().find("nope.wav"), std::string::npos) << missing.message();
}

}  // namespace
}  // namespace velmo
