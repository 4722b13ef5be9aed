#include "render/ViewMath.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace render {

glm::mat4 projectionMatrix(const View& view) {
    return glm::perspective(glm::radians(view.fieldOfViewDegrees), view.aspect, view.nearPlane, view.farPlane);
}

glm::mat4 cameraMatrix(const View& view) {
    return glm::lookAt(view.eye, view.lookAt, view.up) * glm::make_mat4(view.turn);
}

glm::mat4 modelViewMatrix(const View& view) { return glm::scale(cameraMatrix(view), glm::vec3(view.sceneScale)); }

glm::mat3 normalMatrix(const View& view) { return glm::inverseTranspose(glm::mat3(modelViewMatrix(view))); }

glm::vec3 eyeLightDirection(const View& view, const Light& light) {
    // A direction (w = 0) is carried by the modelview in force when the
    // light is placed: the camera and the turn, or nothing at all.
    const glm::vec3 d = light.turnsWithScene ? glm::mat3(cameraMatrix(view)) * light.direction : light.direction;
    return glm::normalize(d);
}

}  // namespace render
