// The HUD layer, filtered; the pipeline blends it over the picture.
#version 450

layout(location = 0) in vec2 uv;
layout(set = 2, binding = 0) uniform sampler2D hud;
layout(location = 0) out vec4 out_color;

void main() {
    out_color = texture(hud, uv);
}
