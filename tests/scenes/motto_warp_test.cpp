// Tests of the motto_warp scene.
