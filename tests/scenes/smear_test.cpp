// Tests of the smear scene.
