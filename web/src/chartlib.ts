// The chart library, bundled apart from the page script: it is big and takes seconds to start on
// a slow machine, so the page loads it only once its first answers are drawn, or as soon as a
// chart is to be drawn (loadPlotly in charts.ts).
import Plotly from 'plotly.js-gl2d-dist-min';

(window as unknown as { nh3Plotly?: unknown }).nh3Plotly = Plotly;
