/*
 * Reads flock components from JSON fields and fills a running scene with copies of the flock's
 * templates. The reader keeps template names and loaded templates in two parallel lists; start
 * then launches a routine that draws a place, a template and a size for a member and passes them
 * to spawn. What spawn creates is recorded in allMembers, the list onDestroy walks to remove the
 * flock. The two readers are reached through registerLifeComponents, so a registry can read these
 * components after that call.
 */
#include "life/GroupManager.h"

#include <nlohmann/json.hpp>

#include "life/MemberBehaviour.h"
#include "platform/assets/component_registry.h"
#include "platform/assets/template_fields.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace velmo {

void GroupManager::start() {
    // The routine draws an index from [0, size) and spawn uses it without a range check, so an
    // empty list has to stop here.
    if (memberObjts.empty()) {
        logLine("member Objt is null !!!");
        return;
    }
    // Saved once: members still to come are placed round this point even if the group moves while
    // it is spawning.
    orgPosition = object().position();
    // Must come before startRoutine, whose first step already appends to the list. Clearing
    // afterwards would forget the first member, and onDestroy would leave it in the scene.
    allMembers.clear();
    startRoutine(initMemeber());
}

Routine GroupManager::initMemeber() {
    for (int i = 0; i < memberNumber; ++i) {
        Random& random = scene().random();
        // With groupSize 5, dx is one of -5 to 4, dy is 0 or 1, and zr is 5, or 2 with halfZSize.
        // Reordering the draws changes what a given random sequence produces.
        const int dx = random.range(-groupSize, groupSize);
        const int dy = random.range(0, groupSize / 2);
        const float zr = static_cast<float>(halfZSize ? groupSize / 2 : groupSize);
        const float dz = random.range(-zr, zr);
        const int k = random.range(0, static_cast<int>(memberObjts.size()));
        const float size = random.range(memberSize.x, memberSize.y);
        spawn(i, k, glm::vec3(static_cast<float>(dx), static_cast<float>(dy), dz), size);
        co_await seconds(kSpawnInterval);
    }
}

void GroupManager::spawn(int i, int k, const glm::vec3& offset, float size) {
    const Ref<SceneObject>& memberTemplate = memberObjts[static_cast<size_t>(k)];
    // The conditional yields a temporary string, and binding it to the const reference keeps it
    // alive until the function returns. The index test covers a name list shorter than the
    // template list.
    const std::string& name = static_cast<size_t>(k) < memberNames.size() ? memberNames[static_cast<size_t>(k)] : std::string();
    if (!memberTemplate) {
        logLine("member template missing:", name);
        return;
    }
    // Tested on the template, before copying, so a refusal leaves no unusable object in the scene.
    if (!memberTemplate->getComponent<MemberBehaviour>()) {
        logLine("member template without MemberBehaviour:", name.empty() ? memberTemplate->name() : name);
        return;
    }
    SceneObject& member = scene().instantiate(*memberTemplate);
    allMembers.push_back(member.ref());
    member.setPosition(orgPosition + offset);
    member.setName(member.name() + std::to_string(i));
    member.setLocalScale(glm::vec3(size));
    // Comes after setPosition because setGroup takes the member's current height for its first
    // goal.
    if (auto* steering = member.getComponent<MemberBehaviour>()) steering->setGroup(*this);
}

void GroupManager::onDestroy() {
    for (Ref<SceneObject>& member : allMembers) {
        // A member destroyed earlier tests false and is passed over. The reset slots test false as
        // well, so a second call destroys nothing.
        if (member) scene().destroy(*member);
        member.reset();
    }
}

namespace {

// 1048576. Whole numbers of this size are exact in a float, so the casts of the drawn offsets lose
// nothing.
constexpr int kMaxGroupSize = 1 << 20;

Result<std::unique_ptr<Component>> readGroupManager(const nlohmann::json& fields, const ComponentReadContext& context) {
    auto group = std::make_unique<GroupManager>();
    const char* type = "GroupManager";
    if (Status s = readField(fields, type, "memberObjts", group->memberNames); !s) return s.error();
    if (Status s = readField(fields, type, "groupSize", group->groupSize); !s) return s.error();
    // Its negation is drawn from: keep it far from the edge of int.
    if (group->groupSize < -kMaxGroupSize || group->groupSize > kMaxGroupSize) {
        return fail("GroupManager.groupSize must lie within +-", std::to_string(kMaxGroupSize));
    }
    if (Status s = readField(fields, type, "halfZSize", group->halfZSize); !s) return s.error();
    if (Status s = readField(fields, type, "memberNumber", group->memberNumber); !s) return s.error();
    if (Status s = readField(fields, type, "memberSize", group->memberSize); !s) return s.error();
    // A member template that cannot be read leaves its slot empty: the group skips it.
    for (const std::string& entry : group->memberNames) {
        Ref<SceneObject> member;
        if (!context.objectTemplate) {
            logLine("member template unavailable:", entry);
        } else if (auto loaded = context.objectTemplate(entry); !loaded) {
            logLine("member template unusable:", loaded.message());
        } else {
            member = loaded.value();
        }
        // Pushed even when empty, so that index k means the same entry in memberObjts and
        // memberNames; leaving a slot out would shift the names in later log lines.
        group->memberObjts.push_back(member);
    }
    return std::unique_ptr<Component>(std::move(group));
}

Result<std::unique_ptr<Component>> readMemberBehaviour(const nlohmann::json& fields, const ComponentReadContext&) {
    auto member = std::make_unique<MemberBehaviour>();
    if (Status s = readField(fields, "MemberBehaviour", "moveSpeed", member->moveSpeed); !s) return s.error();
    if (Status s = readField(fields, "MemberBehaviour", "rotateSpeed", member->rotateSpeed); !s) return s.error();
    return std::unique_ptr<Component>(std::move(member));
}

}  // namespace

Status registerLifeComponents(ComponentRegistry& registry) {
    // The field names here and in the help entries repeat the strings the reader passes to
    // readField, so a renamed field has to change in all three places.
    if (Status s = registry.add({"GroupManager", {"memberObjts", "groupSize", "halfZSize", "memberNumber", "memberSize"},
                                 readGroupManager,
                                 "A flock: copies its members one every 0.05 s into a box round its position and destroys them with itself.",
                                 {{"memberObjts", "the members' template entries (one picked for each member)"},
                                  {"groupSize", "half the box's width and depth, and twice its height, round the group (5)"},
                                  {"halfZSize", "true: the box is half as deep (false)"},
                                  {"memberNumber", "how many members (5)"},
                                  {"memberSize", "each member's scale, drawn between the two ([1, 1])"}}});
        !s) {
        return s;
    }
    return registry.add({"MemberBehaviour", {"moveSpeed", "rotateSpeed"}, readMemberBehaviour,
                         "A flock member: steers like a vehicle toward goals round its group.",
                         {{"moveSpeed", "its speed, metres a second (1)"},
                          {"rotateSpeed", "the most it turns, degrees a second (100)"}}});
}

}  // namespace velmo
