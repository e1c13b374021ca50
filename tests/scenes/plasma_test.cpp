// Tests of the plasma scene.
