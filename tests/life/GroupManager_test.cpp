/*
 * Runs GroupManager in a real Scene and checks how it spawns, places, steers and destroys its
 * members. Each test writes JSON templates into an in-memory package, loads the group's template
 * through the component registry, instantiates it and steps the scene frame by frame. Members
 * appear only as frames pass, so a test must step far enough before it looks at them. The scene's
 * random source is seeded before the group is created, which makes placement repeatable and lets
 * one test replay the draws.
 */
#include "life/GroupManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

#include "life/MemberBehaviour.h"
#include "platform/assets/asset_package.h"
#include "platform/assets/component_registry.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/scene.h"

namespace velmo {
namespace {

ComponentRegistry lifeRegistry() {
    ComponentRegistry registry;
    EXPECT_TRUE(registerLifeComponents(registry));
    return registry;
}

// A package with member templates ("Life/Bird.objt" active or not, "Life/Fish.objt",
// "Life/Rock.objt" without MemberBehaviour) and a group template `group` names.
std::shared_ptr<AssetPackage> lifePackage(const ComponentRegistry& registry, const std::string& group, bool activeMembers = true) {
    // The flag is spliced into the JSON as text, so it has to be the bare word true or false.
    const std::string active = activeMembers ? "true" : "false";
    PackageWriter writer;
    EXPECT_TRUE(writer.add("Life/Bird.objt", R"({"name": "Bird", "active": )" + active +
                                                R"(, "components": [{"type": "MemberBehaviour", "moveSpeed": 1.5, "rotateSpeed": 120}]})"));
    EXPECT_TRUE(writer.add("Life/Fish.objt", R"({"name": "Fish", "active": )" + active + R"(, "components": [{"type": "MemberBehaviour"}]})"));
    EXPECT_TRUE(writer.add("Life/Rock.objt", std::string_view(R"({"name": "Rock"})")));
    // `group` is pasted in as the content of the components array. The position (10, 4, -2) is the
    // centre that the tests below measure from.
    EXPECT_TRUE(writer.add("Group.objt", R"({"name": "Flock", "position": [10, 4, -2], "components": [)" + group + "]}"));
    auto package = AssetPackage::openMemory(writer.finish().value(), "life.asset").value();
    package->setComponentRegistry(&registry);
    return package;
}

class Flock : public ::testing::Test {
protected:
    // `fields` follows a comma in the JSON, so it must hold at least one field. A further call
    // replaces the package and groupObject_ but leaves the old group in the scene, so tests that
    // call this in a loop destroy that group first. The returned reference is valid only until the
    // group is destroyed.
    GroupManager& makeGroup(const std::string& fields, bool activeMembers = true, uint64_t seed = 11) {
        package_ = lifePackage(registry_, R"({"type": "GroupManager", )" + fields + "}", activeMembers);
        auto read = package_->loadObjectTemplate("Group.objt");
        EXPECT_TRUE(read) << read.message();
        // Seeding must come before instantiate, so that no draw by the new group uses the old
        // sequence.
        scene_.random() = Random(seed);
        groupObject_ = &scene_.instantiate(*read.value());
        return *groupObject_->getComponent<GroupManager>();
    }
    void frames(int n, double dt = 1.0 / 60) {
        for (int i = 0; i < n; ++i) scene_.step(dt);
    }

    // Declared before package_, which is given its address: members are destroyed in reverse
    // order, so the fixture lets go of the package first.
    ComponentRegistry registry_ = lifeRegistry();
    std::shared_ptr<AssetPackage> package_;
    Scene scene_;
    SceneObject* groupObject_ = nullptr;
    LogCapture log_;
};

TEST_F(Flock, MembersAppearOneByOneEveryFiftyMilliseconds) {
    GroupManager& group = makeGroup(R"("memberObjts": ["Life/Bird.objt"], "memberNumber": 5)");
    std::vector<double> appeared;
    for (int frame = 0; frame < 40; ++frame) {
        const size_t before = group.members().size();
        scene_.step(0.01);
        ASSERT_LE(group.members().size(), before + 1) << "never two in one frame";
        if (group.members().size() > before) appeared.push_back(scene_.time().time);
    }
    // The first in the frame the group starts in, then each in the first frame 0.05 s later.
    ASSERT_EQ(appeared.size(), 5u);
    // A member appears in the first frame at or after its due time, so with 0.01 s frames a gap
    // may be 0.05 or 0.06 s. The tolerance is that one frame plus a little for rounding.
    for (size_t i = 1; i < appeared.size(); ++i) EXPECT_NEAR(appeared[i] - appeared[i - 1], 0.05, 0.0101) << i;
    EXPECT_NEAR(appeared[0], 0.01, 1e-9);
}

// One row of the placement table. `fields` must begin with memberNumber, because the test reads
// the number after the first colon. All bounds are inclusive, and z may lie up to zLimit on either
// side.
struct Placement {
    const char* name;
    const char* fields;
    // Offsets from the group's start, and sizes, that every member must show.
    int minX, maxX, minY, maxY;
    float zLimit;
    float minSize, maxSize;
};

// Integer draws exclude their upper bound: groupSize 6 gives x from -6 to 5 and y from range(0,
// 3), so 0 to 2. With -3, x is drawn from range(3, -3) and gives 3, y from range(0, -1) and gives
// 0, while the float z range is reordered to -3 to 3.
const Placement kPlacements[] = {
    {"Defaults", R"("memberNumber": 40)", -5, 4, 0, 1, 5.0f, 1.0f, 1.0f},
    {"GroupSizeOne", R"("memberNumber": 20, "groupSize": 1)", -1, 0, 0, 0, 1.0f, 1.0f, 1.0f},
    {"GroupSizeOneHalfZ", R"("memberNumber": 20, "groupSize": 1, "halfZSize": true)", -1, 0, 0, 0, 0.0f, 1.0f, 1.0f},
    {"HalfZ", R"("memberNumber": 40, "groupSize": 6, "halfZSize": true)", -6, 5, 0, 2, 3.0f, 1.0f, 1.0f},
    {"GroupSizeZeroAtTheCentre", R"("memberNumber": 8, "groupSize": 0)", 0, 0, 0, 0, 0.0f, 1.0f, 1.0f},
    {"Sizes", R"("memberNumber": 40, "memberSize": [0.5, 1.5])", -5, 4, 0, 1, 5.0f, 0.5f, 1.5f},
    // Template values the other way round: an inverted integer range gives its first
    // bound, float bounds are put in order.
    {"NegativeGroupSize", R"("memberNumber": 20, "groupSize": -3)", 3, 3, 0, 0, 3.0f, 1.0f, 1.0f},
    {"InvertedSizes", R"("memberNumber": 20, "memberSize": [2, 0.25])", -5, 4, 0, 1, 5.0f, 0.25f, 2.0f},
};

class FlockPlacement : public Flock, public ::testing::WithParamInterface<Placement> {};

TEST_P(FlockPlacement, OffsetsAndSizesStayInTheirRangesAndFollowTheDrawOrder) {
    const Placement& c = GetParam();
    // Inactive member copies do not steer, so only the group draws from the random source.
    GroupManager& group = makeGroup(std::string(R"("memberObjts": ["Life/Bird.objt", "Life/Fish.objt"], )") + c.fields, false, 99);
    // Forty members spaced five frames apart need 1 + 39 * 5 = 196 of these 200 frames, so a
    // larger memberNumber would need a longer run.
    frames(200, 0.01);
    // stoi skips the space after the colon and stops at the comma, so "memberNumber": 40,
    // "groupSize": 6 yields 40.
    const int number = std::stoi(std::string(c.fields).substr(std::string(c.fields).find(':') + 1));
    ASSERT_EQ(group.members().size(), static_cast<size_t>(number));

    // The documented order of draws, replayed on a generator seeded the same way.
    nlohmann::json fields = nlohmann::json::parse(std::string("{") + c.fields + "}");
    // These fallbacks repeat the component's defaults; if those change, the replay below has to
    // change with them.
    const int g = fields.value("groupSize", 5);
    const bool halfZ = fields.value("halfZSize", false);
    const std::vector<float> size = fields.value("memberSize", std::vector<float>{1, 1});
    Random replica(99);
    std::set<std::string> kinds;
    for (size_t i = 0; i < group.members().size(); ++i) {
        const SceneObject& member = *group.members()[i];
        const glm::vec3 offset = member.position() - glm::vec3(10, 4, -2);
        EXPECT_GE(offset.x, c.minX);
        EXPECT_LE(offset.x, c.maxX);
        EXPECT_GE(offset.y, c.minY);
        EXPECT_LE(offset.y, c.maxY);
        EXPECT_LE(std::abs(offset.z), c.zLimit + 1e-6f);
        EXPECT_EQ(offset.x, std::round(offset.x));
        EXPECT_EQ(offset.y, std::round(offset.y));
        const glm::vec3 scale = member.localScale();
        EXPECT_TRUE(scale.x == scale.y && scale.y == scale.z);
        EXPECT_GE(scale.x, c.minSize);
        EXPECT_LE(scale.x, c.maxSize);

        // The replay must make the same draws in the same order: x, y, z, template, size. One draw
        // added, dropped or moved in the group shifts the values that follow it, for later members
        // too.
        const int dx = replica.range(-g, g);
        const int dy = replica.range(0, g / 2);
        // The halving is done in integers before the conversion: 5 becomes 2, and 1 becomes 0,
        // which puts all members on the centre plane.
        const float zr = static_cast<float>(halfZ ? g / 2 : g);
        const float dz = replica.range(-zr, zr);
        const int k = replica.range(0, 2);
        const float s = replica.range(size[0], size[1]);
        EXPECT_EQ(offset.x, static_cast<float>(dx)) << "member " << i;
        EXPECT_EQ(offset.y, static_cast<float>(dy)) << "member " << i;
        // Adding the centre to a fractional z and subtracting it again can lose low bits, so z
        // gets a tolerance. The x and y offsets are small whole numbers and stay exact.
        EXPECT_NEAR(offset.z, dz, 1e-5f) << "member " << i;
        EXPECT_EQ(scale.x, s);
        const std::string kind = k == 0 ? "Bird" : "Fish";
        // The number is the member's index in the group, counted across both templates, as in
        // Bird0, Fish1.
        EXPECT_EQ(member.name(), kind + std::to_string(i));
        kinds.insert(kind);
        EXPECT_EQ(member.getComponent<MemberBehaviour>()->group().get(), &group);
        EXPECT_EQ(member.parent(), nullptr) << "members are top-level objects";
    }
    // With 20 independent choices, getting a single kind has a chance of about one in 500,000. The
    // smaller rows are left out because there it could plausibly happen.
    if (number >= 20) {
        EXPECT_EQ(kinds.size(), 2u) << "each member's template is chosen on its own";
    }
}

// The row names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(GroupManager, FlockPlacement, ::testing::ValuesIn(kPlacements), [](const auto& c) { return std::string(c.param.name); });

TEST_F(Flock, MembersStayNearTheirGroupForTenThousandFrames) {
    for (uint64_t seed : {1u, 2u, 3u}) {
        GroupManager& group = makeGroup(R"("memberObjts": ["Life/Bird.objt", "Life/Fish.objt"], "memberNumber": 8, "groupSize": 5)", true, seed);
        std::vector<float> heights;
        // One second is ample for eight members, whose last one is due about 0.35 s after the
        // first. Heights are recorded only once all exist.
        frames(60);
        for (const auto& member : group.members()) heights.push_back(member->position().y);
        ASSERT_EQ(heights.size(), 8u);
        for (int frame = 0; frame < 10000; ++frame) {
            scene_.step(1.0 / 60);
            for (size_t i = 0; i < group.members().size(); ++i) {
                const glm::vec3 p = group.members()[i]->position();
                const glm::vec3 d = p - glm::vec3(10, 4, -2);
                // Goals lie in [-5, 4] of the centre; a member overshoots by at most its
                // turning circle (speed 1.5 at 120 degrees a second: radius 0.72) and the
                // arrival distance.
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << "frame " << frame;
                // The goal range [-5, 4] has its middle at -0.5 and a half width of 4.5. With 2.5
                // of slack, d.x may run from -7.5 to 6.5.
                ASSERT_LE(std::abs(d.x + 0.5f), 4.5f + 2.5f) << "seed " << seed << " member " << i << " frame " << frame;
                ASSERT_LE(std::abs(d.z + 0.5f), 5.0f + 2.5f) << "seed " << seed << " member " << i << " frame " << frame;
                ASSERT_NEAR(p.y, heights[i], 1e-3f) << "members keep their height";
            }
        }
        // The scene is shared by the three seeds, so this group and its members must be gone
        // before the next one is made.
        scene_.destroy(*groupObject_);
        frames(1);
    }
}

TEST_F(Flock, MembersFollowTheGroupWhenItMoves) {
    GroupManager& group = makeGroup(R"("memberObjts": ["Life/Bird.objt"], "memberNumber": 5, "groupSize": 2)");
    frames(30);
    std::vector<glm::vec3> before;
    for (const auto& member : group.members()) before.push_back(member->position());
    groupObject_->setPosition({60, 4, -2});
    scene_.step(1.0 / 60);
    for (size_t i = 0; i < before.size(); ++i) {
        // At speed 1.5 a member covers 0.025 in one frame, well below 0.1, whereas being carried
        // along would move it by 50.
        EXPECT_LT(glm::length(group.members()[i]->position() - before[i]), 0.1f) << "moving the group does not move members";
    }
    EXPECT_EQ(group.startPosition(), glm::vec3(10, 4, -2));
    // 7200 frames are 120 s. The 50 units to the new centre take about 33 s at speed 1.5, which
    // leaves time to turn and settle.
    frames(60 * 120);
    for (const auto& member : group.members()) {
        EXPECT_LT(std::abs(member->position().x - 60.0f), 6.0f) << member->name();
        EXPECT_LT(std::abs(member->position().z + 2.0f), 6.0f) << member->name();
    }
}

TEST_F(Flock, DestroyingTheGroupDestroysItsMembersAndEndsTheSpawning) {
    GroupManager& group = makeGroup(R"("memberObjts": ["Life/Bird.objt"], "memberNumber": 5)");
    frames(7, 0.02);  // members at 0, 0.06 and 0.12 s
    ASSERT_EQ(group.members().size(), 3u);
    // Copies the references, because the group's own list must not be touched after the group is
    // destroyed. Each copy then tests false once its member is gone.
    std::vector<Ref<SceneObject>> made = group.members();
    const size_t objects = scene_.objectCount();
    // Members have no parent, so they do not disappear as children of the group object; the group
    // has to destroy them itself.
    scene_.destroy(*groupObject_);
    for (const auto& member : made) EXPECT_FALSE(member);
    // Half a second is far beyond the next due time, so spawning that outlived the group would
    // raise the object count.
    frames(30);
    EXPECT_EQ(scene_.objectCount(), objects - 4) << "the group and its three members, nothing new";
}

TEST_F(Flock, UnusableTemplatesAreSkippedWithALogLine) {
    GroupManager& group = makeGroup(R"("memberObjts": ["Life/Rock.objt", "Life/Gone.objt", "Life/Bird.objt"], "memberNumber": 30)");
    frames(200, 0.01);
    EXPECT_GT(group.members().size(), 0u);
    // Templates are chosen at random, so with this fixed seed some attempts hit the two unusable
    // ones and add no member. The log lines below show that both were tried.
    EXPECT_LT(group.members().size(), 30u);
    for (const auto& member : group.members()) EXPECT_EQ(member->name().substr(0, 4), "Bird");
    EXPECT_TRUE(log_.contains("member template without MemberBehaviour:Life/Rock.objt"));
    EXPECT_TRUE(log_.contains("member template missing:Life/Gone.objt"));
}

TEST_F(Flock, WithoutTemplatesTheGroupStaysInert) {
    // An absent list and an empty one must behave alike: a log line and no members, with no
    // failure when the template is loaded.
    for (const char* fields : {R"("memberNumber": 5)", R"("memberObjts": [], "memberNumber": 5)"}) {
        GroupManager& group = makeGroup(fields);
        frames(20);
        EXPECT_TRUE(group.members().empty());
        EXPECT_TRUE(log_.contains("member Objt is null !!!"));
        scene_.destroy(*groupObject_);
    }
    // Usable templates with a count of zero are valid input and simply produce nothing.
    GroupManager& none = makeGroup(R"("memberObjts": ["Life/Bird.objt"], "memberNumber": 0)");
    frames(20);
    EXPECT_TRUE(none.members().empty());
}

TEST(GroupManagerTemplate, BadFieldsFailTheTemplate) {
    const ComponentRegistry registry = lifeRegistry();
    // Covers text for a number, a pair with one element, a number for a bool, an integer above the
    // 32-bit maximum of 2147483647, and a string where a list belongs. The error must come from
    // loading the template, before an object is created.
    for (const char* fields : {R"("groupSize": "big")", R"("memberSize": [1])", R"("halfZSize": 1)", R"("groupSize": 3000000000)",
                               R"("memberObjts": "Life/Bird.objt")"}) {
        auto package = lifePackage(registry, std::string(R"({"type": "GroupManager", )") + fields + "}");
        auto read = package->loadObjectTemplate("Group.objt");
        EXPECT_FALSE(read) << fields;
        if (!read) {
            // The message has to name the component and lead into the field, so that a bad
            // template can be traced to its entry.
            EXPECT_NE(read.message().find("GroupManager."), std::string::npos) << read.message();
        }
    }
}

}  // namespace
}  // namespace velmo
