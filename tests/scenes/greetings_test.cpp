// Tests of the greetings scene.
