// Tests of the twist scene.
