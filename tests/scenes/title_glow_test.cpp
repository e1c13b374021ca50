// Tests of the title_glow scene.
