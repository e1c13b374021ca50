// Tests of the picture_wobble scene.
