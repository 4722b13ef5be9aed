/*
 * Maps each contact model to its lowercase name and back again.
 */
#include "sim/ContactModel.h"

const char* contactModelName(ContactModel model) {
    // Any value other than Continuous is named "programs".
    return model == ContactModel::Continuous ? "continuous" : "programs";
}

bool findContactModel(std::string_view name, ContactModel& model) {
    if (name == "programs") {
        model = ContactModel::Programs;
        return true;
    }
    if (name == "continuous") {
        model = ContactModel::Continuous;
        return true;
    }
    // An unknown or empty name returns false and leaves `model` as it was.
    return false;
}
